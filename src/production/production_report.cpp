/*
 * Turns stored chip records into yield tables, failure counts and serial number ranges, and words
 * the serial parts as text. One pass over the records adds each result to the total and to one
 * line of every table, and collects the failures and serial numbers on the side. Sorting, and
 * dropping tables that hold only "none", waits until that pass is done. The text functions rely on
 * the order the ranges are built in: by sequence, then by number.
 */
#include "production_report.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

#include "natural_order.h"

namespace quorvel::production {

namespace {

// Searches by exact name and appends a new line when there is none, so lines stay in first-seen
// order. The reference holds only until the next line is added to the same vector.
YieldLine& LineFor(std::vector<YieldLine>& lines, const std::string& name) {
  for (YieldLine& line : lines)
    if (line.name == name) return line;
  YieldLine line;
  line.name = name;
  lines.push_back(line);
  return lines.back();
}

// A chip still in state Taken counts as pending only, so it affects neither the tally nor the
// average time per chip.
void Count(YieldLine& line, const ChipResult& result) {
  if (result.state == ChipResultState::Taken) {
    ++line.pending;
    return;
  }
  line.tally.Add(result.state, result.kind);
  line.seconds += result.seconds;
}

std::vector<SerialRange> Ranges(std::vector<std::pair<std::string, std::int64_t>> numbers) {
  std::sort(numbers.begin(), numbers.end());
  std::vector<SerialRange> ranges;
  for (const auto& [sequence, n] : numbers) {
    // Sorting has put neighbours and duplicates side by side: 1, 2, 2, 3, 6 gives 1-3 and 6. A new
    // sequence starts a new range even when its number would follow on.
    if (!ranges.empty() && ranges.back().sequence == sequence && n <= ranges.back().last + 1) {
      ranges.back().last = std::max(ranges.back().last, n);
    } else {
      ranges.push_back({sequence, n, n});
    }
  }
  return ranges;
}

// Comparing the two ends is enough because the ranges are sorted by sequence name.
bool OneSequence(const std::vector<SerialRange>& ranges) {
  return ranges.empty() || ranges.front().sequence == ranges.back().sequence;
}

}  // namespace

ProductionReport BuildReport(const std::vector<ChipRecord>& records) {
  ProductionReport report;
  std::map<std::pair<std::string, OutcomeKind>, int> failures;
  std::vector<std::pair<std::string, std::int64_t>> taken, passed;
  for (const ChipRecord& record : records) {
    const ChipResult& result = record.result;
    Count(report.total, result);
    Count(LineFor(report.byFile, record.filePath), result);
    Count(LineFor(report.byUnit, record.host.empty() ? result.port : record.host + " " + result.port), result);
    // The checksum is part of the name, so two jobs with the same name but different contents get
    // separate lines.
    Count(LineFor(report.byJob, record.jobChecksum.empty()
                                    ? "none"
                                    : record.jobName + " (job checksum " + record.jobChecksum + ")"),
          result);
    Count(LineFor(report.byLot, record.lot.empty() ? "none" : record.lot), result);
    Count(LineFor(report.byOperator, record.operatorName.empty() ? "none" : record.operatorName), result);
    if (result.state == ChipResultState::Failed && !IsRefusal(result.state, result.kind))
      ++failures[{result.message, result.kind}];
    // A result without a number is already counted above; it just has no part in the serial lists.
    if (!result.serial) continue;
    taken.emplace_back(result.sequence, *result.serial);
    if (result.state == ChipResultState::Passed) {
      passed.emplace_back(result.sequence, *result.serial);
    } else {
      report.serialGaps.push_back({result.sequence, *result.serial, result.state,
                                   result.state == ChipResultState::Taken ? "no result recorded" : result.message});
    }
  }
  std::stable_sort(report.byUnit.begin(), report.byUnit.end(),
                   [](const YieldLine& a, const YieldLine& b) { return NaturalLess(a.name, b.name); });
  // A table of nothing but "none" says nothing.
  for (auto* lines : {&report.byJob, &report.byLot, &report.byOperator})
    if (lines->size() == 1 && lines->front().name == "none") lines->clear();
  for (const auto& [key, count] : failures) report.failures.push_back({key.first, key.second, count});
  // Groups with equal counts keep the map's order, by message and then kind.
  std::stable_sort(report.failures.begin(), report.failures.end(),
                   [](const FailureGroup& a, const FailureGroup& b) { return a.count > b.count; });
  std::sort(report.serialGaps.begin(), report.serialGaps.end(),
            [](const SerialGap& a, const SerialGap& b) {
              return std::tie(a.sequence, a.serial) < std::tie(b.sequence, b.serial);
            });
  report.serialsHandedOut = Ranges(std::move(taken));
  report.serialsPassed = Ranges(std::move(passed));
  return report;
}

std::string RangesText(const std::vector<SerialRange>& ranges) {
  const bool named = !OneSequence(ranges);
  std::string text;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const SerialRange& range = ranges[i];
    // With blink 1-4, fan-control 1-2 and fan-control 7, the second range starts a new sequence
    // and gets "; " and its name, while the third gets only ", ".
    const bool first = i == 0 || ranges[i - 1].sequence != range.sequence;
    if (i > 0) text += first && named ? "; " : ", ";
    if (first && named) text += range.sequence + " ";
    text += std::to_string(range.first);
    if (range.last != range.first) text += "-" + std::to_string(range.last);
  }
  return text.empty() ? "none" : text;
}

// The ranges handed out decide, not the gaps, so a number is named in the same style as in that
// list.
std::string SerialText(const SerialGap& gap, const std::vector<SerialRange>& handedOut) {
  return OneSequence(handedOut) ? std::to_string(gap.serial) : gap.sequence + " " + std::to_string(gap.serial);
}

}  // namespace quorvel::production
