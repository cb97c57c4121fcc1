#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/device_state.h"
#include "common/outcome.h"
#include "core_state.h"
#include "device/device_commands.h"
#include "unit_display.h"

namespace quorvel::production {

struct ProgramSettings;

// How one chip's Program ended.
struct ProgrammedChip {
  std::string chip;                            // empty when the chip was not identified
  bool succeeded = false;                      // only success was shown
  OutcomeKind outcome = OutcomeKind::Success;  // the kind of the first failure shown
  std::string result;                          // its text, else the last message's
  std::vector<Message> messages;               // every message, in order
  std::optional<std::uint16_t> chipChecksum;   // the chip's sum, once read
  std::optional<VerifyFailure> verifyFailure;  // "Verify fail": where
  bool interrupted = false;  // a stop ended it part way; `result` says where
  bool held = false;         // the gate held the writing back: the chip is written only so far
};

// Programs the chip on an open port from the image in `core`, as the Program button does,
// with the protection and Auto Verify of `settings`. A link stopped meanwhile
// (SerialLink::StopWhen) ends it at the next exchange boundary with the reset, `interrupted`
// set and `result` saying where.
// `check` may refuse the chip once it is identified, before anything is erased; `gate` may
// hold its writing back before any block (`held` is then set).
ProgrammedChip ProgramChip(CoreState& core, UnitDisplay& display, const ProgramSettings& settings,
                           const ChipCheck& check = {}, const WriteGate& gate = {});

}  // namespace quorvel::production
