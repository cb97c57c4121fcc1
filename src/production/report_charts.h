#pragma once

#include <functional>
#include <string>
#include <vector>

#include "records_store.h"

namespace quorvel::production {

// One picture of the report, as data: a bar per category and, for a Pareto chart, the
// cumulative share of the bars as a line. Drawn alike by the station (Qt Charts) and by
// ChartSvg (quorvel-cli report --plot, the station's SVG export).
struct ReportChart {
  std::string name;    // the file it is saved as, without extension: "yield-per-hour"
  std::string title;   // "Yield per hour"
  std::string xLabel;  // "Hour (UTC)"
  std::string yLabel;  // "Yield %"
  std::vector<std::string> categories;  // as the text report shows names: printable ASCII
  std::vector<double> values;
  double yMax = 0;                 // the value axis runs 0..yMax
  std::vector<double> cumulative;  // Pareto: running share of the values, 0..100; else empty
  std::string shareLabel;          // Pareto: the title of the share's axis
  std::string note;                // under the chart: "no chips yet", the bins' width

  bool Empty() const { return values.empty(); }
};

// The clock the yield per hour is told in: the records' own UTC unless a face gives its own.
struct ReportClock {
  std::string zone = "UTC";  // on the hours' axis: "Hour (CET)"
  // A record's UTC time in that zone, laid out as the records lay theirs out; none: as kept.
  std::function<std::string(const std::string& utc)> local;
};

// The four pictures over the records, oldest first as the store gives them, by the one yield
// rule (passed / (passed + failed), stopped chips apart): yield per hour, yield per unit,
// failures by message (Pareto) and time per chip (histogram). A category that names a port,
// host or message is escaped as the text report escapes it (EscapeForTerminal). The hours
// are those of `clock`.
std::vector<ReportChart> BuildReportCharts(const std::vector<ChipRecord>& records, const ReportClock& clock = {});

}  // namespace quorvel::production
