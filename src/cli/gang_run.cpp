/*
 * Collects the result of each unit in a run and then reports the run as a whole. While units work,
 * their reports pass through to either the JSON display or the text display, and OnResult also
 * files the result under the unit's number. Finish reads those results without taking the lock, so
 * it must come after the last OnResult. It fills the gaps, prints the table, settles the outcome
 * on the panel and writes the log, in an order that lets the JSON summary give the final status.
 */
#include "gang_run.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "common/system_texts.h"
#include "common/terminal_text.h"
#include "exit_codes.h"
#include "production_log.h"
#include "records_outcome.h"

namespace quorvel::cli {

namespace {

// The outcome of the first unit that failed, in the order the ports were given.
OutcomeKind FirstFailure(const std::vector<UnitResult>& results) {
  // Stopped units are passed over. A failed unit whose outcome still says Success is reported as
  // Chip, so the failure cannot end in status 0. Passed, stopped, then failed with Link gives
  // Link.
  for (const auto& r : results)
    if (!r.succeeded && !r.stopped) return r.outcome == OutcomeKind::Success ? OutcomeKind::Chip : r.outcome;
  return OutcomeKind::Success;
}

void PrintSummary(std::ostream& out, const std::vector<UnitResult>& results) {
  // The starting widths leave room for the headings. The port and result columns grow with their
  // longest entry; the chip column stays at 9, and a longer name pushes the rest of its row to the
  // right.
  std::size_t portWidth = 4, chipWidth = 9, resultWidth = 6;
  for (const auto& r : results) {
    portWidth = std::max(portWidth, r.port.size());
    resultWidth = std::max(resultWidth, r.result.size());
  }
  char line[512];
  std::snprintf(line, sizeof line, "%-*s  %-*s  %-*s  %s\n", static_cast<int>(portWidth), "port",
                static_cast<int>(chipWidth), "chip", static_cast<int>(resultWidth), "result",
                "time");
  out << '\n' << line;
  production::Tally tally;
  for (const auto& r : results) {
    std::snprintf(line, sizeof line, "%-*s  %-*s  %-*s  %.1f s\n", static_cast<int>(portWidth),
                  r.port.c_str(), static_cast<int>(chipWidth), r.chip.empty() ? "-" : r.chip.c_str(),
                  static_cast<int>(resultWidth), r.result.c_str(), r.seconds);
    out << line;
    // Stopped is tested before succeeded, so a unit that was stopped is not tallied as failed.
    tally.Add(r.stopped     ? production::ChipResultState::Stopped
              : r.succeeded ? production::ChipResultState::Passed
                            : production::ChipResultState::Failed,
              r.outcome);
  }
  out << results.size() << (results.size() == 1 ? " unit: " : " units: ") << tally.passed
      << " succeeded, " << tally.failed << " failed";
  if (tally.stopped > 0) out << ", " << tally.stopped << " stopped";
  if (tally.refused > 0) out << ", " << tally.refused << " refused";
  out << '\n' << std::flush;
}

}  // namespace

GangFace::GangFace(Context& context, std::vector<std::string> ports, std::string logPath,
                   std::string file, std::optional<std::uint16_t> fileChecksum, bool json)
    : context_(context),
      ports_(std::move(ports)),
      logPath_(std::move(logPath)),
      file_(std::move(file)),
      fileChecksum_(fileChecksum),
      results_(ports_.size()) {
  // Exactly one of json_ and board_ is made, and the other stays null. The terminal test is on
  // stderr, where the board is drawn, so sending stdout to a file does not change the style.
  if (json) {
    json_ = std::make_unique<GangJsonDisplay>(std::cout, ports_);
  } else {
    // Progress is status, not a result: it goes where the status lines go.
    const auto style = context.options.quiet        ? GangDisplay::Style::Silent
                       : ::isatty(STDERR_FILENO)    ? GangDisplay::Style::Board
                                                    : GangDisplay::Style::Lines;
    board_ = std::make_unique<GangDisplay>(std::cerr, style, ports_);
  }
}

void GangFace::OnStatus(int unit, std::string_view text) {
  if (json_) json_->OnStatus(unit, text);
  if (board_) board_->OnStatus(unit, text);
}

void GangFace::OnProgress(int unit, int position, int max) {
  if (json_) json_->OnProgress(unit, position, max);
  if (board_) board_->OnProgress(unit, position, max);
}

void GangFace::OnResult(int unit, const production::ChipOutcome& outcome) {
  if (json_) json_->OnResult(unit, outcome);
  if (board_) board_->OnResult(unit, outcome);
  // Only results_ needs this lock; the displays above guard themselves with their own.
  std::lock_guard lock(mutex_);
  results_[static_cast<std::size_t>(unit)] = ResultOf(outcome, fileChecksum_);
}

void GangFace::Finish(const production::RunSummary& summary, int signal) {
  std::vector<UnitResult> results;
  // The list ends up with one entry per port, in the order given: with three ports and no result
  // for the second, its place is taken by a "No result" entry.
  for (std::size_t i = 0; i < ports_.size(); ++i) {
    if (results_[i]) {
      results.push_back(*results_[i]);
      continue;
    }
    // A unit the run ended before it had a result: the run could not be recorded, which the
    // run says itself, and the unit's chip is finished by no one.
    UnitResult none;
    none.port = ports_[i];
    none.outcome = OutcomeKind::Records;
    none.result = "No result";
    none.fileChecksum = fileChecksum_;
    results.push_back(none);
  }
  TerminalDisplay& panel = context_.panel();
  const OutcomeKind failure = FirstFailure(results);
  if (board_) {
    // The last redraw comes before the table, so the board is finished when the results are
    // printed.
    board_->Finish();
    PrintSummary(std::cout, results);
  }
  ShowRecordsOutcome(panel, summary);
  int stopped = 0, failed = 0;
  for (const auto& r : results) {
    stopped += r.stopped ? 1 : 0;
    failed += !r.succeeded && !r.stopped ? 1 : 0;
  }
  // One stopped unit is enough to hold this message back: with four units, one failed and one
  // stopped, the user is told of the interruption only, and the table shows the failure.
  if (stopped == 0 && failure != OutcomeKind::Success)
    panel.Fail(failure, std::to_string(failed) + " of " + std::to_string(results.size()) +
                            (results.size() == 1 ? " unit failed" : " units failed"));
  if (stopped > 0) {
    panel.EndInterrupted(signal, std::string(texts::kInterrupted) + ": " + std::to_string(stopped) +
                                     " of " + std::to_string(results.size()) +
                                     (results.size() == 1 ? " unit" : " units") +
                                     " stopped before the end");
  } else if (signal != 0) {
    // The signal came but no unit was cut short, so the results stand and only the ending is told.
    panel.EndInterruptedAfterResults(signal);
  }
  // An empty path means no log was asked for. The rows come from the filled list, so units without
  // a result are logged too.
  if (!logPath_.empty()) {
    std::string error;
    if (!AppendProductionLog(logPath_, file_, results, error))
      panel.Fail(OutcomeKind::File, "Could not write the log " + EscapeForTerminal(logPath_) + ": " + error);
  }
  // Last, so that it says the status the process ends with.
  if (json_) json_->Results(results, panel.ExitCode());
}

}  // namespace quorvel::cli
