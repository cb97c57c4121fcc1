#pragma once

#include <string>

#include "production_report.h"

namespace quorvel::production {

// "6 passed, 1 failed, 1 stopped, yield 85.7 %, 2.71 s a chip": a stopped chip is counted
// apart and left out of the yield.
std::string YieldLineText(const YieldLine& line);

// The report as `quorvel-cli report` prints it and the station's Report tab shows it: the
// chips in all, by file, by unit, by job, lot and operator (when runs had them), the failures
// by message and the serial numbers handed out with those on no good chip. One line each, each
// ending in a line break; the names and messages from the records escaped as the terminal
// shows outside text (EscapeForTerminal).
std::string ReportText(const ProductionReport& report);

}  // namespace quorvel::production
