#pragma once

#include <string>
#include <vector>

#include "report_charts.h"

namespace quorvel::production {

// Writes each chart as NAME.svg into `folder` (made when it is not there), each file whole or
// not at all. The files written, in order; `error` says why the rest was not.
std::vector<std::string> SaveChartsAsSvg(const std::string& folder, const std::vector<ReportChart>& charts,
                                         std::string& error);

}  // namespace quorvel::production
