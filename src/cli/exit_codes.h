#pragma once

#include <string_view>

#include "common/outcome.h"

namespace quorvel::cli {

// The exit status of quorvel-cli. A script tells "check the cable" from "check the chip" from
// "check the command line" by these alone, so each class keeps its own number.
enum ExitCode : int {
  kExitOk = 0,            // no error was shown
  kExitChipFailure = 1,   // the chip was not identified, refused a command or differed
  kExitUsage = 2,         // bad command line or file: option, port name, conf.inf, HEX file
  kExitLinkFailure = 3,   // the port could not be opened, or the programmer unit did not answer
};

// What --help says about them.
inline constexpr std::string_view kExitCodeHelp =
    "Exit status:\n"
    "  0  success: no error was shown\n"
    "  1  the chip was not identified, refused a command or differed\n"
    "     (\"Could not identify chip\", \"Could not write\", \"Verify fail\", ...)\n"
    "  2  bad usage or file: unknown option, a port outside COM1..COM8, a malformed\n"
    "     conf.inf, a HEX file that cannot be read or saved\n"
    "  3  the port could not be opened (\"Port is open\"), or the programmer unit did not\n"
    "     answer (\"Error communication\", a \"None\" answer to version)\n"
    "  130, 143, 129  stopped by Ctrl-C, SIGTERM or SIGHUP at the next exchange\n";

// The exit status of an outcome: the one place where a kind becomes a number.
int ExitCodeFor(OutcomeKind kind);

}  // namespace quorvel::cli
