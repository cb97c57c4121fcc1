#pragma once

#include "commands.h"

namespace quorvel::cli {

// Reads the port and speed stored in conf.inf into the live selections, as the program
// does at every open, when the file exists (it is never created here). With --port and
// --baud both given the file decides nothing and is not read; with --simulate a file that
// cannot be read is noted on the panel and left out. Otherwise a malformed conf.inf raises
// CoreError.
void ReadStoredSelection(TerminalDisplay& panel, LiveSettings& live, const CommonOptions& options);

}  // namespace quorvel::cli
