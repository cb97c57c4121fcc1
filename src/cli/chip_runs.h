#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "commands.h"
#include "common/device_state.h"
#include "common/outcome.h"

namespace quorvel::cli {

// The chip commands but program: each opens the context's port, runs the command with its
// status texts, progress and messages on the context's display as they come, and says how it
// went and what it read. What it read is the face's to print.

// What a chip command works from, beyond the port and the controls of the context.
struct ChipRequest {
  // write, verify: the HEX file; read: the file to save the chip in, "-" for none (the text
  // comes back in the result); secure with protection "hex": the file to take it from.
  std::string file;
  // Go on from the image as it stands when the file does not load (write and verify: or has
  // problems to program from).
  bool force = false;
  // secure: "unprotected", "factory", "field", "full" or "hex".
  std::string protection;
};

// How a chip command went, and what it read. Only the command that reads a thing fills it in.
struct ChipResult {
  OutcomeKind kind = OutcomeKind::Success;  // of the first failure shown, as the exit status goes
  bool stopped = false;                     // a signal stopped the command
  std::string chip;                         // identify: the chip's name
  std::optional<std::uint16_t> checksum;    // checksum: the chip's
  std::optional<VerifyFailure> verifyFailure;  // verify: where the chip first differed
  // read with "-": the chip as a HEX file; its success message waits on the display until
  // the face has put the file out (ShowHeldSuccess).
  std::optional<std::string> hexFile;
};

ChipResult Identify(Context& context);
ChipResult Reset(Context& context);
ChipResult Read(Context& context, const ChipRequest& request);
ChipResult Write(Context& context, const ChipRequest& request);
ChipResult Verify(Context& context, const ChipRequest& request);
ChipResult Erase(Context& context);
ChipResult Secure(Context& context, const ChipRequest& request);
ChipResult Checksum(Context& context);

}  // namespace quorvel::cli
