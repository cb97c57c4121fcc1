#pragma once

#include "common/controls.h"
#include "common/display.h"
#include "core_state.h"

namespace quorvel {

// The identify exchange; ChipId is the sum of the answer's two bytes, 0 (and LinkFailed set)
// when the answer did not come in full, and 0 with RefusedReply set when the sum names no chip
// and `core` refuses such (CoreState::unknownChips).
void IdentifyChip(CoreState& core);
// "Could not identify chip", with the reply and a hint at the speed when it was refused.
Message CouldNotIdentifyMessage(const DeviceState& device);
// Selects the device-list item for ChipId, unless LinkFailed is set.
void SelectDeviceFromChipId(CoreState& core, Controls& controls);
void IdentifyAndSelect(CoreState& core, Controls& controls);
// The reset exchange; LinkFailed = 1 when unanswered or not "o". Never clears it.
void ResetTarget(CoreState& core);

// The Identify and Reset commands, with their messages.
void IdentifyCommand(CoreState& core, Display& display, Controls& controls);
void ResetCommand(CoreState& core, Display& display);

}  // namespace quorvel
