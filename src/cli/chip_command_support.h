#pragma once

#include <string>

#include "commands.h"
#include "common/controls.h"
#include "common/device_state.h"
#include "common/display.h"
#include "common/memory_controls.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace quorvel::cli {

// What the chip commands (program, read, write, verify, erase, secure, checksum) share.

// --protection: the protection panel as the option sets it. "hex" checks "Protection from
// HEX", the others pick the radio button of their level.
inline constexpr const char* kProtectionChoices = "unprotected|factory|field|full|hex";
CLI::Option* AddProtectionOption(CLI::App& command, std::string& choice, const char* help);
void ApplyProtection(MemoryControls& controls, const std::string& choice);


// Loads `path` as Load HEX does, messages included. True when the command may go on: the
// file loaded, or `force` asks to go on with the image as it stands. Otherwise the user has
// been told that `action` was not done, and why.
bool LoadImageForCommand(Context& context, const std::string& path, bool force,
                         const std::string& action);
// The same for a command that writes or compares the file's data (program, write, verify):
// a file that loaded but has no data records, or whose checksum record is not the sum of its
// data, is refused before any byte goes to the unit, unless `force`.
bool LoadImageToWrite(Context& context, const std::string& path, bool force,
                      const std::string& action);
// After a load that failed: true, with a note, when `force` goes on with the image as it
// stands; otherwise says that `action` was not done.
bool GoOnWithoutImage(Context& context, const std::string& path, bool force,
                      const std::string& action);

// Runs one core command with the status texts and progress shown on the terminal.
void RunChipCommand(Context& context, void (*command)(CoreState&, Display&, Controls&));

// After "Verify fail", where the first difference was: block, offset, expected and read
// byte, or the wrong echo.
void NoteVerifyFailure(TerminalDisplay& panel, const VerifyFailure& where);

}  // namespace quorvel::cli
