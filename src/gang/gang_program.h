#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/controls.h"
#include "core_state.h"
#include "unit_display.h"

namespace quorvel::gang {

// A programmer unit of the gang: the name the user gave and the device to open.
struct UnitPort {
  std::string port;
  std::string devicePath;
  int baud = 57600;
};

// What every unit does: load the file as Load HEX does, then Program, with these settings.
struct ProgramJob {
  std::string hexFile;
  bool autoVerify = true;
  bool protectionFromHex = true;  // else protectionLevel's byte for every block
  int protectionLevel = 0;        // 0..3: unprotected, factory, field, full
  bool force = false;             // program even when the file did not load
  // Once set (by a signal), every unit stops at its next exchange boundary, sends the reset
  // and releases its port.
  const std::atomic<bool>* stop = nullptr;
};

struct UnitResult {
  std::string port;
  std::string chip;                          // empty when the chip was not identified
  bool succeeded = false;                      // only success was shown
  OutcomeKind outcome = OutcomeKind::Success;  // the kind of the first failure shown
  std::string result;                          // its text, else the last message's
  std::vector<Message> messages;               // every message, in order
  std::optional<std::uint16_t> fileChecksum;  // the file's checksum record, once loaded
  std::optional<std::uint16_t> chipChecksum;  // the chip's sum, once read
  double seconds = 0;
  bool interrupted = false;  // stopped by ProgramJob::stop; `result` says where
};

// Programs the chip on an open port from the image in `core`, as the Program button does, with
// the protection and Auto Verify of `controls`, and fills in how it ended: chip, checksum,
// messages, outcome. A link stopped meanwhile (SerialLink::StopWhen) ends it at the next
// exchange boundary with the reset, `interrupted` set and `result` saying where.
void ProgramChip(CoreState& core, UnitDisplay& panel, Controls& controls, UnitResult& result);

// Programs every unit at once, one worker thread each, and returns their results in the
// order given. `onResult`, when given, is called with each unit's result as it ends, from that
// unit's thread. Units share nothing: each has its own link, image, device state and panel, so a
// unit that fails never stops or disturbs another.
std::vector<UnitResult> ProgramAll(const std::vector<UnitPort>& units, const ProgramJob& job,
                                   UnitObserver& observer,
                                   const std::function<void(const UnitResult&)>& onResult = {});

}  // namespace quorvel::gang
