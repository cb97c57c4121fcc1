/*
 * Builds the report as plain text from top to bottom, with YieldLineText giving the total, each
 * file and each unit the same wording.
 */
#include "report_text.h"

#include <cstdio>

namespace quorvel::station {

namespace {

std::string YieldLineText(const production::YieldLine& line) {
  char text[160];
  // Yield is a fraction, so 0.94 prints as "94.0 %"; snprintf cuts the line at the buffer's size
  // rather than overrun it.
  std::snprintf(text, sizeof text, "%d of %d passed (%.1f %%), %.1f s per chip", line.passed,
                line.Chips(), 100.0 * line.Yield(), line.SecondsPerChip());
  std::string result = text;
  // Chips still without a result are mentioned only when there are some.
  if (line.pending) result += ", " + std::to_string(line.pending) + " without a result";
  return result;
}

}  // namespace

std::string ReportText(const production::ProductionReport& report) {
  std::string text = "All chips: " + YieldLineText(report.total) + "\n\nBy file:\n";
  for (const auto& line : report.byFile) text += "  " + line.name + "\n    " + YieldLineText(line) + "\n";
  text += "\nBy unit:\n";
  for (const auto& line : report.byUnit) text += "  " + line.name + ": " + YieldLineText(line) + "\n";
  text += "\nFailures:\n";
  // An empty failure list still says "none", whereas the gaps section below is left out whole,
  // heading included, when it has no entries.
  if (report.failures.empty()) text += "  none\n";
  for (const auto& group : report.failures)
    text += "  " + std::to_string(group.count) + " x " + group.message + " (" + group.kind + ")\n";
  text += "\nSerial numbers handed out: " + production::RangesText(report.serialsHandedOut) +
          "\nOn chips that passed: " + production::RangesText(report.serialsPassed) + "\n";
  if (!report.serialGaps.empty()) {
    text += "Not on a good chip:\n";
    for (const auto& gap : report.serialGaps)
      text += "  " + std::to_string(gap.serial) + " " + std::string(production::StateName(gap.state)) +
              (gap.message.empty() ? "" : ": " + gap.message) + "\n";
  }
  return text;
}

}  // namespace quorvel::station
