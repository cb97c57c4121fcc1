/*
 * Lays out a finished report as plain text, taking its groups and their order as they come.
 * YieldLineText words the figures for the total and for each group line alike, while ReportText
 * adds headings, names and line breaks. It stops early when there are no chips, and again when no
 * serial numbers were handed out.
 */
#include "report_text.h"

#include <cstdio>
#include <utility>

#include "common/terminal_text.h"

namespace quorvel::production {

std::string YieldLineText(const YieldLine& line) {
  const Tally& tally = line.tally;
  std::string text = std::to_string(tally.passed) + " passed, " + std::to_string(tally.failed) + " failed";
  if (tally.stopped) text += ", " + std::to_string(tally.stopped) + " stopped";
  if (tally.refused) text += ", " + std::to_string(tally.refused) + " refused";
  char figures[64];
  // The yield is a fraction: 6 passed and 1 failed give 0.857, printed as 85.7 %. A missing one is
  // said in words, since 0 % would read as if every chip had failed.
  if (const auto yield = tally.Yield())
    std::snprintf(figures, sizeof figures, ", yield %.1f %%, %.2f s a chip", *yield * 100, line.SecondsPerChip());
  else
    std::snprintf(figures, sizeof figures, ", no yield, %.2f s a chip", line.SecondsPerChip());
  text += figures;
  if (line.pending > 0) text += ", " + std::to_string(line.pending) + " taken without a result";
  return text;
}

std::string ReportText(const ProductionReport& report) {
  std::string text = "Chips: " + std::to_string(report.total.Chips()) + " (" + YieldLineText(report.total) + ")\n";
  // Pending chips count here too, so a report with nothing but chips taken without a result still
  // gets its breakdown.
  if (report.total.Chips() + report.total.pending == 0) return text;
  text += "By file:\n";
  for (const auto& line : report.byFile) text += "  " + EscapeForTerminal(line.name) + ": " + YieldLineText(line) + "\n";
  text += "By unit:\n";
  for (const auto& line : report.byUnit) text += "  " + EscapeForTerminal(line.name) + ": " + YieldLineText(line) + "\n";
  // The pairs point at the report's lists rather than copy them; unlike file and unit, an empty
  // list here loses its heading too.
  for (const auto& [title, lines] : {std::pair{"By job:\n", &report.byJob}, std::pair{"By lot:\n", &report.byLot},
                                     std::pair{"By operator:\n", &report.byOperator}}) {
    if (lines->empty()) continue;
    text += title;
    for (const auto& line : *lines) text += "  " + EscapeForTerminal(line.name) + ": " + YieldLineText(line) + "\n";
  }
  if (!report.failures.empty()) {
    text += "Failures:\n";
    for (const auto& group : report.failures)
      text += "  " + std::to_string(group.count) + " x " + EscapeForTerminal(group.message) + " (" +
              std::string(OutcomeKindName(group.kind)) + ")\n";
  }
  text += "Serial numbers handed out: " + RangesText(report.serialsHandedOut) + "\n";
  // The lines below only divide up the numbers handed out, so without any there is nothing to add.
  if (report.serialsHandedOut.empty()) return text;
  text += "  on chips that passed: " + RangesText(report.serialsPassed) + "\n";
  for (const auto& gap : report.serialGaps)
    text += "  " + SerialText(gap, report.serialsHandedOut) + " " + std::string(StateName(gap.state)) +
            (gap.message.empty() ? "" : ": " + EscapeForTerminal(gap.message)) + "\n";
  return text;
}

}  // namespace quorvel::production
