#pragma once

#include <string>

#include "common/outcome.h"

namespace quorvel::cli {

// The exit status of quorvel-cli. A script tells "check the cable" from "check the chip" from
// "check the command line" by these alone, so each class keeps its own number.
enum ExitCode : int {
  kExitOk = 0,            // no error was shown
  kExitChipFailure = 1,   // the chip was not identified, refused a command or differed
  kExitUsage = 2,         // bad command line or file: option, port name, conf.inf, HEX file
  kExitLinkFailure = 3,   // the port could not be opened, or the programmer unit did not answer
  kExitRecordsFailure = 4,  // the production records could not be opened, written or closed
};

// What --help says about them, quoting the messages by their names in the core.
std::string ExitCodeHelp();

// The exit status of an outcome: the one place where a kind becomes a number.
int ExitCodeFor(OutcomeKind kind);

}  // namespace quorvel::cli
