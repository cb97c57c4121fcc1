#pragma once

#include "common/panel.h"
#include "core_state.h"

namespace quorvel {

// The seven commands on the target chip, each one whole sequence against the panel: status
// texts, identification, the block procedures, the reset, and the messages in the order the
// user sees them. Program, Read and Write are what their worker threads run; the window's
// disabling and re-enabling is part of the sequence, so the GUI only starts the thread.

// The Auto Reload step of the Program button, run on the UI thread before the worker starts:
// reloads the current HEX file, messages included, when "Auto Reload" is checked. Program
// goes on whatever the reload's outcome.
void ProgramAutoReload(CoreState& core, Panel& panel);

void ProgramCommand(CoreState& core, Panel& panel);
void ReadCommand(CoreState& core, Panel& panel);
void WriteCommand(CoreState& core, Panel& panel);
void VerifyCommand(CoreState& core, Panel& panel);
void EraseCommand(CoreState& core, Panel& panel);
void SecureDeviceCommand(CoreState& core, Panel& panel);
void ReadChecksumCommand(CoreState& core, Panel& panel);

}  // namespace quorvel
