#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "common/controls.h"
#include "common/display.h"
#include "core_state.h"
#include "device/block_procedures.h"

namespace quorvel {

// The seven commands on the target chip, each one whole sequence shown on the display and read
// from the controls: status texts, identification, the block procedures, the reset, and the
// messages in the order the user sees them. Program, Read and Write are what their worker
// threads run; the window's disabling and re-enabling is part of the sequence, so the GUI only
// starts the thread.

// The Auto Reload step of the Program button, run on the UI thread before the worker starts:
// reloads the current HEX file, messages included, when "Auto Reload" is checked. Program
// goes on whatever the reload's outcome.
void ProgramAutoReload(CoreState& core, Display& display, Controls& controls);

// Asked by Program once the chip is identified and selected, before anything is erased, with
// the device list's index of the chip found: a message refuses the chip (the production line
// checks the chip and the file against each other); nothing lets Program go on. The desktop
// window asks nothing.
using ChipCheck = std::function<std::optional<Message>(int deviceIndex)>;

// Asked by Program before each block it writes (WriteGate, beside the block procedures): the
// production line waits there for what the records must hold first (the run, the chip's serial
// number), while the chip is identified, erased and written up to that block meanwhile. False
// holds the writing back: the chip stays as far as it was written, and the command ends with
// its reset and no message of its own, for the caller to say why. The desktop window asks
// nothing.

void ProgramCommand(CoreState& core, Display& display, Controls& controls,
                    const ChipCheck& check = {}, const WriteGate& gate = {});

// The checksum last read from the chip.
std::uint16_t LastChipChecksum(const DeviceState& device);
// Read Checksum's message: "Checksum = " and the four digits of `checksum`, by default the
// one last read.
Message ChecksumMessage(std::uint16_t checksum);
Message ChecksumMessage(const DeviceState& device);
void ReadCommand(CoreState& core, Display& display, Controls& controls);
void WriteCommand(CoreState& core, Display& display, Controls& controls);
void VerifyCommand(CoreState& core, Display& display, Controls& controls);
void EraseCommand(CoreState& core, Display& display, Controls& controls);
void SecureDeviceCommand(CoreState& core, Display& display, Controls& controls);
void ReadChecksumCommand(CoreState& core, Display& display, Controls& controls);

}  // namespace quorvel
