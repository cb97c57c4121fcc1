/*
 * Folds the chip records into four charts held as plain data. Each builder makes its own pass over
 * the records, groups them and fills categories and values side by side, so that a bar and its
 * label share an index. BuildReportCharts runs the builders, then gives an empty chart its note
 * and escapes the categories; until then these are raw, so grouping and sorting see the records'
 * own text.
 */
#include "report_charts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>

#include "common/terminal_text.h"
#include "natural_order.h"
#include "tally.h"

namespace quorvel::production {

namespace {

ReportChart Chart(std::string name, std::string title, std::string xLabel, std::string yLabel) {
  ReportChart chart;
  chart.name = std::move(name);
  chart.title = std::move(title);
  chart.xLabel = std::move(xLabel);
  chart.yLabel = std::move(yLabel);
  return chart;
}

// Without a yield this gives 0, the same as when every chip failed, so both callers first skip
// tallies with nothing decided.
double Percent(const Tally& tally) { return 100.0 * tally.Yield().value_or(0); }

// "2026-12-22T06:15:02Z" -> "12-22 06h": the hour a result ended, as it sorts.
std::string HourOf(const std::string& time) {
  // The hour ends at the 13th character; a shorter time is shown as it is, as substr throws when
  // its start lies past the end.
  if (time.size() < 13) return time;
  return time.substr(5, 5) + " " + time.substr(11, 2) + "h";
}

ReportChart YieldPerHour(const std::vector<ChipRecord>& records, const ReportClock& clock) {
  ReportChart chart = Chart("yield-per-hour", "Yield per hour", "Hour (" + clock.zone + ")", "Yield %");
  std::map<std::string, Tally> hours;  // the time's own order is the hours' order
  for (const ChipRecord& record : records) {
    if (record.result.state == ChipResultState::Taken) continue;
    const std::string time = clock.local ? clock.local(record.result.time) : record.result.time;
    // The key, such as "2026-12-22T06", keeps the year that the label drops, so the same hour of
    // two years stays apart and December sorts before the next January.
    hours[time.substr(0, 13)].Add(record.result.state, record.result.kind);
  }
  for (const auto& [hour, tally] : hours) {
    if (tally.Decided() == 0) continue;
    chart.categories.push_back(HourOf(hour));
    chart.values.push_back(Percent(tally));
  }
  chart.yMax = 100;
  return chart;
}

ReportChart YieldPerUnit(const std::vector<ChipRecord>& records) {
  ReportChart chart = Chart("yield-per-unit", "Yield per unit", "Unit", "Yield %");
  std::vector<std::pair<std::string, Tally>> units;
  // A unit is its port; the host is named only where several stations share the records.
  const bool oneHost = std::all_of(records.begin(), records.end(),
                                   [&](const ChipRecord& record) { return record.host == records.front().host; });
  for (const ChipRecord& record : records) {
    // Where hosts differ, the same port on two of them makes two units; a record without a host
    // goes under its bare port.
    const std::string name =
        oneHost || record.host.empty() ? record.result.port : record.host + " " + record.result.port;
    auto unit = std::find_if(units.begin(), units.end(), [&](const auto& u) { return u.first == name; });
    if (unit == units.end()) unit = units.insert(units.end(), {name, {}});
    unit->second.Add(record.result.state, record.result.kind);
  }
  std::stable_sort(units.begin(), units.end(),
                   [](const auto& a, const auto& b) { return NaturalLess(a.first, b.first); });
  for (const auto& [name, tally] : units) {
    if (tally.Decided() == 0) continue;
    chart.categories.push_back(name);
    chart.values.push_back(Percent(tally));
  }
  chart.yMax = 100;
  return chart;
}

ReportChart FailuresByMessage(const std::vector<ChipRecord>& records) {
  ReportChart chart = Chart("failures-by-message", "Failures by message", "Message", "Chips");
  chart.shareLabel = "Share of failures %";
  std::vector<std::pair<std::string, int>> messages;
  for (const ChipRecord& record : records) {
    // The state alone does not tell a refusal from a failure, so the kind is asked as well.
    if (record.result.state != ChipResultState::Failed || IsRefusal(record.result.state, record.result.kind)) continue;
    auto group = std::find_if(messages.begin(), messages.end(),
                              [&](const auto& m) { return m.first == record.result.message; });
    if (group == messages.end()) group = messages.insert(messages.end(), {record.result.message, 0});
    ++group->second;
  }
  // Most frequent first; of two alike, the one seen first.
  std::stable_sort(messages.begin(), messages.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  int total = 0;
  for (const auto& message : messages) total += message.second;
  int running = 0;
  for (const auto& [message, count] : messages) {
    // Counts of 5, 3 and 2 give shares of 50, 80 and 100. The total cannot be 0 here, as each
    // message listed was counted at least once.
    running += count;
    chart.categories.push_back(message);
    chart.values.push_back(count);
    chart.cumulative.push_back(100.0 * running / total);
  }
  chart.yMax = messages.empty() ? 1 : messages.front().second;
  return chart;
}

// 1, 2 or 5 times a power of ten: bins a reader takes in at a glance.
double NiceStep(double span, int bins) {
  // The floor of 0.001 keeps log10 from a zero span, when all times are alike. A span of 7.3 in 10
  // bins gives raw 0.73 and power 0.1; 0.1, 0.2 and 0.5 are too small, so the step is 1.
  const double raw = std::max(span / bins, 1e-3);
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double step : {1.0, 2.0, 5.0, 10.0})
    if (step * power >= raw) return step * power;
  return 10 * power;
}

std::string Seconds(double value) {
  char text[32];
  std::snprintf(text, sizeof text, value < 10 && value != std::floor(value) ? "%.1f" : "%.0f", value);
  return text;
}

ReportChart TimePerChip(const std::vector<ChipRecord>& records) {
  ReportChart chart = Chart("time-per-chip", "Time per chip", "Seconds", "Chips");
  std::vector<double> times;
  for (const ChipRecord& record : records)
    if (record.result.state == ChipResultState::Passed || record.result.state == ChipResultState::Failed)
      times.push_back(record.result.seconds);
  // Without times there is no minimum to read; the note stays empty, so BuildReportCharts fills it
  // in.
  if (times.empty()) return chart;
  const auto [low, high] = std::minmax_element(times.begin(), times.end());
  const double step = NiceStep(*high - *low, 10);
  // Bins start at a multiple of the step. Times from 2.3 to 9.6 with step 1 start at 2 and need
  // floor(7.6) + 1 = 8 bins; the added one also holds a highest time right on an edge.
  const double start = std::floor(*low / step) * step;
  const int bins = std::max(1, static_cast<int>(std::floor((*high - start) / step)) + 1);
  std::vector<int> counts(static_cast<std::size_t>(bins));
  // A time on an edge counts in the bin that begins there; the clamp keeps rounding from indexing
  // outside the counts.
  for (double time : times)
    ++counts[static_cast<std::size_t>(std::clamp(static_cast<int>((time - start) / step), 0, bins - 1))];
  for (int bin = 0; bin < bins; ++bin) {
    chart.categories.push_back(Seconds(start + bin * step) + "-" + Seconds(start + (bin + 1) * step));
    chart.values.push_back(counts[static_cast<std::size_t>(bin)]);
  }
  chart.yMax = *std::max_element(counts.begin(), counts.end());
  chart.note = "chips that passed or failed, in bins of " + Seconds(step) + " s";
  return chart;
}

}  // namespace

std::vector<ReportChart> BuildReportCharts(const std::vector<ChipRecord>& records, const ReportClock& clock) {
  std::vector<ReportChart> charts{YieldPerHour(records, clock), YieldPerUnit(records), FailuresByMessage(records),
                                  TimePerChip(records)};
  for (ReportChart& chart : charts) {
    if (chart.Empty() && chart.note.empty()) chart.note = chart.name == "failures-by-message" ? "no failures" : "no chips yet";
    // Ports, hosts and messages come from the records as they are: shown as the text report
    // shows them, they can break neither a picture's XML nor a window's label.
    for (std::string& category : chart.categories) category = EscapeForTerminal(category);
  }
  return charts;
}

}  // namespace quorvel::production
