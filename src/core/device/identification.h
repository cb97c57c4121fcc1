#pragma once

#include "common/controls.h"
#include "common/display.h"
#include "core_state.h"

namespace quorvel {

// The identify exchange; ChipId is the sum of the answer's two bytes, 0 (and LinkFailed set)
// when the answer did not come in full.
void IdentifyChip(CoreState& core);
// Selects the device-list item for ChipId, unless LinkFailed is set.
void SelectDeviceFromChipId(CoreState& core, Controls& controls);
void IdentifyAndSelect(CoreState& core, Controls& controls);
// The reset exchange; LinkFailed = 1 when unanswered or not "o". Never clears it.
void ResetTarget(CoreState& core);

// The Identify and Reset commands, with their messages.
void IdentifyCommand(CoreState& core, Display& display, Controls& controls);
void ResetCommand(CoreState& core, Display& display);

}  // namespace quorvel
