#pragma once

#include "common/panel.h"
#include "core_state.h"

namespace quorvel {

// The chip operations after identification. Each works on the first N blocks of the chip
// selected in the device list, drives the progress bar, and reports only through LinkFailed
// and OpStatus; none shows a message, touches the status text or resets the target.

// Block count of the device list's current item; 0 when it names no chip.
int SelectedBlockCount(Panel& panel);

// A reply shorter than the bytes a procedure uses counts as no reply (LinkFailed).
void ReadBlocks(CoreState& core, Panel& panel);    // stops at no reply or wrong echo (3)
void WriteBlocks(CoreState& core, Panel& panel);   // stops at no reply or refusal (2)
void VerifyBlocks(CoreState& core, Panel& panel);  // stops at no reply, echo or data (4)
void EraseChip(CoreState& core);                   // refusal: 1
void SecureChip(CoreState& core, Panel& panel);    // refusal: 5
void ReadDeviceChecksum(CoreState& core);          // DeviceChecksum, from a full reply only

}  // namespace quorvel
