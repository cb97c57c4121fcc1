#pragma once

#include <string>

#include "report_charts.h"

namespace quorvel::production {

// A report picture as a stand-alone SVG document of `width` by `height` pixels: title, value
// axis with its grid, a bar per category with its label, the Pareto line on an axis of its
// own, and the note. Plain text, so quorvel-cli draws it without a display or Qt.
std::string ChartSvg(const ReportChart& chart, int width = 800, int height = 450);

}  // namespace quorvel::production
