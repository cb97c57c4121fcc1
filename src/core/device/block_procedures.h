#pragma once

#include <functional>

#include "common/controls.h"
#include "common/display.h"
#include "core_state.h"

namespace quorvel {

// The chip operations after identification. Each works on the first N blocks of the chip
// selected in the device list, drives the progress bar, and reports only through LinkFailed
// and OpStatus; none shows a message, touches the status text or resets the target.

// Block count of the device list's current item; 0 when it names no chip.
int SelectedBlockCount(Controls& controls);

// A reply shorter than the bytes a procedure uses counts as no reply (LinkFailed). Read stops
// at no reply or a wrong echo (3); Write at no reply or a refusal (2); Verify at no reply, a
// wrong echo or a differing byte (4); Erase refused: 1; Secure refused: 5. DeviceChecksum is
// taken from a full reply only.
void ReadBlocks(CoreState& core, Display& display, Controls& controls);
void WriteBlocks(CoreState& core, Display& display, Controls& controls);

// Asked before each block is written, with the block and the count to be written: false holds
// the writing back there, leaving the chip written up to that block.
using WriteGate = std::function<bool(int block, int blocks)>;
// Write, asking `gate` before each block; false when it held the writing back.
bool WriteBlocksThrough(CoreState& core, Display& display, Controls& controls, const WriteGate& gate);
void VerifyBlocks(CoreState& core, Display& display, Controls& controls);
void EraseChip(CoreState& core);
void SecureChip(CoreState& core, Display& display, Controls& controls);
void ReadDeviceChecksum(CoreState& core);

}  // namespace quorvel
