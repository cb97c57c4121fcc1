#include "production_report.h"

#include <algorithm>
#include <map>

namespace quorvel::production {

namespace {

YieldLine& LineFor(std::vector<YieldLine>& lines, const std::string& name) {
  for (YieldLine& line : lines)
    if (line.name == name) return line;
  YieldLine line;
  line.name = name;
  lines.push_back(line);
  return lines.back();
}

void Count(YieldLine& line, const ChipResult& result) {
  if (result.state == ChipResultState::Taken) {
    ++line.pending;
    return;
  }
  line.tally.Add(result.state);
  line.seconds += result.seconds;
}

std::vector<SerialRange> Ranges(std::vector<std::int64_t> numbers) {
  std::sort(numbers.begin(), numbers.end());
  std::vector<SerialRange> ranges;
  for (const std::int64_t n : numbers) {
    if (!ranges.empty() && n <= ranges.back().last + 1) {
      ranges.back().last = std::max(ranges.back().last, n);
    } else {
      ranges.push_back({n, n});
    }
  }
  return ranges;
}

}  // namespace

ProductionReport BuildReport(const std::vector<ChipRecord>& records) {
  ProductionReport report;
  std::map<std::pair<std::string, OutcomeKind>, int> failures;
  std::vector<std::int64_t> taken, passed;
  for (const ChipRecord& record : records) {
    const ChipResult& result = record.result;
    Count(report.total, result);
    Count(LineFor(report.byFile, record.filePath), result);
    Count(LineFor(report.byUnit, record.host.empty() ? result.port : record.host + " " + result.port), result);
    Count(LineFor(report.byJob, record.jobChecksum.empty()
                                    ? "none"
                                    : record.jobName + " (job checksum " + record.jobChecksum + ")"),
          result);
    Count(LineFor(report.byLot, record.lot.empty() ? "none" : record.lot), result);
    Count(LineFor(report.byOperator, record.operatorName.empty() ? "none" : record.operatorName), result);
    if (result.state == ChipResultState::Failed) ++failures[{result.message, result.kind}];
    if (!result.serial) continue;
    taken.push_back(*result.serial);
    if (result.state == ChipResultState::Passed) {
      passed.push_back(*result.serial);
    } else {
      report.serialGaps.push_back({*result.serial, result.state,
                                   result.state == ChipResultState::Taken ? "no result recorded" : result.message});
    }
  }
  // A table of nothing but "none" says nothing.
  for (auto* lines : {&report.byJob, &report.byLot, &report.byOperator})
    if (lines->size() == 1 && lines->front().name == "none") lines->clear();
  for (const auto& [key, count] : failures) report.failures.push_back({key.first, key.second, count});
  std::stable_sort(report.failures.begin(), report.failures.end(),
                   [](const FailureGroup& a, const FailureGroup& b) { return a.count > b.count; });
  std::sort(report.serialGaps.begin(), report.serialGaps.end(),
            [](const SerialGap& a, const SerialGap& b) { return a.serial < b.serial; });
  report.serialsHandedOut = Ranges(std::move(taken));
  report.serialsPassed = Ranges(std::move(passed));
  return report;
}

std::string RangesText(const std::vector<SerialRange>& ranges) {
  std::string text;
  for (const SerialRange& range : ranges) {
    if (!text.empty()) text += ", ";
    text += std::to_string(range.first);
    if (range.last != range.first) text += "-" + std::to_string(range.last);
  }
  return text.empty() ? "none" : text;
}

}  // namespace quorvel::production
