#pragma once

#include <string>

#include "production_report.h"

namespace quorvel::station {

// The production report as the window's Report tab shows it: the yield of all chips, per file
// and per unit, failures by message, and the serial numbers handed out with those on no good
// chip.
std::string ReportText(const production::ProductionReport& report);

}  // namespace quorvel::station
