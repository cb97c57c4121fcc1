/*
 * Turns an outcome kind into the process's exit status and words the help that explains the
 * numbers. The two functions and the enum in the header describe one table, so a change to a
 * status has to be made in all three.
 */
#include "exit_codes.h"

#include "common/system_texts.h"
#include "link/query_captions.h"

namespace quorvel::cli {

int ExitCodeFor(OutcomeKind kind) {
  // With no default label, a compiler can warn when a new kind is left out. A value outside the
  // enum ends as a chip failure, not as success.
  switch (kind) {
    case OutcomeKind::Success: return kExitOk;
    case OutcomeKind::Chip: return kExitChipFailure;
    case OutcomeKind::File:
    case OutcomeKind::Usage: return kExitUsage;
    case OutcomeKind::Link: return kExitLinkFailure;
    case OutcomeKind::Records: return kExitRecordsFailure;
  }
  return kExitChipFailure;
}

// The signal statuses are 128 plus the signal's number (2, 15 and 1); ExitCodeFor does not produce
// them.
std::string ExitCodeHelp() {
  const auto quoted = [](std::string_view text) { return "\"" + std::string(text) + "\""; };
  // One line a status: the help wraps each under its text.
  return "Exit status:\n"
         "  0  success: no error was shown\n"
         "  1  the chip was not identified, refused a command or differed (" +
         quoted(texts::kCouldNotIdentifyText) + ", " + quoted(texts::kCouldNotWrite.text) + ", " +
         quoted(texts::kVerifyFail.text) + ", ...)\n"
         "  2  bad usage or file: unknown option, a port outside COM1..COM8, a malformed "
         "conf.inf, a HEX file that cannot be read or saved\n"
         "  3  the port could not be opened (" + quoted(texts::kPortIsOpen.text) +
         "), or the programmer unit did not answer (" +
         quoted(texts::kErrorCommunication.text) + ", a " + quoted(kNoAnswerCaption) +
         " answer to version)\n"
         "  4  the production records could not be opened, written or closed (the results then wait in "
         "the journal, or could not be kept at all: \"passed, not recorded\")\n"
         "  130, 143, 129  stopped by Ctrl-C, SIGTERM or SIGHUP at the next exchange (4 instead when the "
         "records failed or results were left waiting)\n";
}

}  // namespace quorvel::cli
