#include "auto_run.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "common/system_texts.h"
#include "common/terminal_text.h"
#include "exit_codes.h"
#include "hexfile/hex_codec.h"
#include "job_program.h"
#include "production_log.h"
#include "records_outcome.h"

namespace quorvel::cli {

namespace {

// ", 1 passed, not recorded" and the like, when there are such chips.
std::string NotRecordedText(const production::Tally& tally) {
  std::string text;
  if (tally.passedNotRecorded > 0) text += ", " + std::to_string(tally.passedNotRecorded) + " passed, not recorded";
  if (tally.failedNotRecorded > 0) text += ", " + std::to_string(tally.failedNotRecorded) + " failed, not recorded";
  return text;
}

void PrintSummary(std::ostream& out, const production::RunSummary& summary, int signal) {
  std::size_t width = 4;
  for (const auto& u : summary.units) width = std::max(width, u.port.size());
  out << '\n';
  char line[256];
  for (const auto& u : summary.units) {
    std::snprintf(line, sizeof line, "%-*s  %d passed, %d failed", static_cast<int>(width),
                  u.port.c_str(), u.tally.passed, u.tally.failed);
    out << line;
    if (u.tally.stopped > 0) out << ", " << u.tally.stopped << " stopped";
    if (u.tally.refused > 0) out << ", " << u.tally.refused << " refused";
    out << NotRecordedText(u.tally) << '\n';
  }
  const production::Tally total = summary.Total();
  const int chips = total.Chips();
  std::snprintf(line, sizeof line, "%d %s in %.1f s: %d passed, %d failed", chips,
                chips == 1 ? "chip" : "chips", summary.seconds, total.passed, total.failed);
  out << line;
  if (total.stopped > 0) out << ", " << total.stopped << " stopped";
  if (total.refused > 0) out << ", " << total.refused << " refused";
  out << NotRecordedText(total);
  if (summary.resultsWaiting > 0)
    out << ", " << summary.resultsWaiting << (summary.resultsWaiting == 1 ? " result" : " results")
        << " waiting in the journal";
  if (const auto yield = total.Yield()) {
    std::snprintf(line, sizeof line, ", yield %.1f %%", *yield * 100);
    out << line;
  }
  out << (signal != 0 ? " (interrupted)" : "") << '\n' << std::flush;
}

}  // namespace

// The context and the request are kept as references, so both must outlive this object. The
// unreachable_ flags take their size from the member ports_, which is declared earlier and so
// already filled; the parameter has been moved from by then.
AutoFace::AutoFace(Context& context, const ProgramRequest& request, std::vector<std::string> ports,
                   std::vector<sim::SimServer*> simulatedUnits,
                   std::optional<std::uint16_t> fileChecksum, std::string records)
    : context_(context),
      request_(request),
      ports_(std::move(ports)),
      fileChecksum_(fileChecksum),
      records_(std::move(records)),
      simulatedUnits_(std::move(simulatedUnits)),
      unreachable_(ports_.size(), false) {}

AutoFace::~AutoFace() = default;

std::string AutoFace::Heading() const {
  const std::string job = JobLine(request_);
  // For x.hex without a job, checksum or stamp, and with a count of 10, this grows to "Programming
  // x.hex into each chip inserted, 10 in all." and a line with the records. A count of 0 leaves
  // out the "in all" part.
  std::string heading =
      job.empty() ? "Programming " + EscapeForTerminal(request_.file) : job + ":\nprogramming its image";
  if (fileChecksum_) heading += " (checksum " + ChecksumText(*fileChecksum_) + ")";
  heading += " into each chip inserted";
  if (request_.count > 0) heading += ", " + std::to_string(request_.count) + " in all";
  heading += request_.stamp ? ",\n" : ".\n";
  if (request_.stamp) {
    char at[16];
    std::snprintf(at, sizeof at, "0x%04x", request_.stamp->address);
    heading += "a serial number (" + request_.stamp->format.Name() + ") at " + at + " of each; ";
  }
  heading += "records in " + EscapeForTerminal(records_) + ". Ctrl-C stops.";
  return heading;
}

void AutoFace::Started() {
  // Just one of json_ and board_ is set, and the other methods tell the two modes apart by that.
  // With --quiet the board still exists, in its silent style.
  if (request_.json) {
    json_ = std::make_unique<AutoJsonDisplay>(std::cout);
  } else {
    // The board is status, not a result: it goes where the status lines go.
    const auto style = context_.options.quiet     ? AutoDisplay::Style::Silent
                       : ::isatty(STDERR_FILENO) ? AutoDisplay::Style::Board
                                                 : AutoDisplay::Style::Lines;
    // When stderr is no terminal the call fails, and 0 columns tells the board that there is no
    // limit.
    winsize size{};
    const std::size_t columns =
        ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? static_cast<std::size_t>(size.ws_col) : 0;
    board_ = std::make_unique<AutoDisplay>(std::cerr, style, ports_, Heading(), columns);
  }
  if (!simulatedUnits_.empty()) {
    // The option is read without a test, so simulated units may be passed in only when --simulate
    // was given.
    const auto chip = sim::ChipFromName(*context_.options.simulate).value_or(sim::Chip::CY8C27243);
    operator_ = std::make_unique<sim::SimulatedOperator>(simulatedUnits_, chip,
                                                         sim::SimulatedOperator::Habits{});
  }
}

void AutoFace::OnUnitChanged(int unit, const production::UnitView& view) {
  // The flag is never cleared, so a unit that comes back later still counts as having been
  // unreachable. The lock ends with this block, before the displays are called, as they lock a
  // mutex of their own.
  if (view.phase == production::UnitPhase::Offline) {
    std::lock_guard lock(mutex_);
    unreachable_[static_cast<std::size_t>(unit)] = true;
  }
  if (board_) board_->OnUnitChanged(unit, view);
  if (json_) json_->OnUnitChanged(unit, view);
  if (operator_) {
    using production::UnitPhase;
    // The operator hears of a change after the display has had it. Programming and Offline tell it
    // nothing.
    if (view.phase == UnitPhase::Passed || view.phase == UnitPhase::Failed ||
        view.phase == UnitPhase::Stopped)
      operator_->ResultShown(unit);
    else if (view.phase == UnitPhase::Waiting)
      operator_->SocketEmpty(unit);
  }
}

void AutoFace::OnResult(int unit, const production::ChipOutcome& outcome) {
  if (json_) json_->OnResult(unit, outcome);
  const production::ChipResult& result = outcome.record;
  // Held to the end of the method, so that rows from several units are also appended to the log
  // one at a time.
  std::lock_guard lock(mutex_);
  if (result.state == production::ChipResultState::Stopped) {
    ++stopped_;
    return;  // the stop's doing, not the chip's
  }
  // Only the first failure is kept: a Link failure followed by a Chip failure stays Link. A chip
  // that did not pass but carries the kind Success is taken as Chip, since Success here means that
  // nothing has failed yet.
  if (result.state != production::ChipResultState::Passed && firstFailure_ == OutcomeKind::Success)
    firstFailure_ = result.kind == OutcomeKind::Success ? OutcomeKind::Chip : result.kind;
  if (request_.logPath.empty()) return;
  std::string error;
  if (!AppendProductionLog(request_.logPath, request_.file, {ResultOf(outcome, fileChecksum_)}, error))
    context_.panel().Note("Could not write the log " + EscapeForTerminal(request_.logPath) + ": " + error);
}

void AutoFace::Finish(const production::RunSummary& summary, int signal) {
  operator_.reset();
  TerminalDisplay& panel = context_.panel();
  if (board_) {
    board_->Finish();
    if (!context_.options.quiet) PrintSummary(std::cout, summary, signal);
  }
  const OutcomeKind failure = firstFailure_;
  if (!summary.serialsUsedUp.empty())
    panel.Fail(OutcomeKind::Usage, "The run stopped before the next chip: " + summary.serialsUsedUp);
  ShowRecordsOutcome(panel, summary);
  const int unreachable = static_cast<int>(std::count(unreachable_.begin(), unreachable_.end(), true));
  // A unit that could not be reached programmed none of the chips it was there for.
  if (failure == OutcomeKind::Success && unreachable > 0)
    panel.Fail(OutcomeKind::Link, std::to_string(unreachable) + " of " + std::to_string(ports_.size()) +
                                      (ports_.size() == 1 ? " unit" : " units") +
                                      " could not be reached during the run");
  if (failure != OutcomeKind::Success) {
    const production::Tally total = summary.Total();
    std::string text;
    if (total.failed > 0 || total.refused == 0)
      text = std::to_string(total.failed) + " of " + std::to_string(total.Decided()) +
             (total.Decided() == 1 ? " chip failed" : " chips failed");
    if (total.refused > 0)
      text += (text.empty() ? "" : "; ") + std::to_string(total.refused) +
              (total.refused == 1 ? " chip was" : " chips were") + " refused: the file's image does not fit";
    panel.Fail(failure, text);
  }
  if (signal != 0)
    panel.EndInterrupted(signal, std::string(texts::kInterrupted) +
                                     (stopped_ == 0 ? ", between chips"
                                                    : ": " + std::to_string(stopped_) +
                                                          (stopped_ == 1 ? " chip" : " chips") +
                                                          " stopped part way, recorded as stopped"));
  // Last, so that it says the status the process ends with: the first error shown decides.
  if (json_) json_->Summary(summary, signal != 0, panel.ExitCode());
}

}  // namespace quorvel::cli
