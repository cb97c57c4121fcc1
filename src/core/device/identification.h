#pragma once

#include "common/panel.h"
#include "core_state.h"

namespace quorvel {

// The identify exchange; ChipId is the sum of the answer's two bytes, 0 (and LinkFailed set)
// when the answer did not come in full.
void IdentifyChip(CoreState& core);
// Selects the device-list item for ChipId, unless LinkFailed is set.
void SelectDeviceFromChipId(CoreState& core, Panel& panel);
void IdentifyAndSelect(CoreState& core, Panel& panel);
// The reset exchange; LinkFailed = 1 when unanswered or not "o". Never clears it.
void ResetTarget(CoreState& core);

// The Identify and Reset commands, with their messages.
void IdentifyCommand(CoreState& core, Panel& panel);
void ResetCommand(CoreState& core, Panel& panel);

}  // namespace quorvel
