#include "auto_display.h"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "gang_display.h"
#include "hexfile/hex_codec.h"

namespace quorvel::cli {

namespace {

using production::UnitPhase;
using production::UnitView;

constexpr int kBarWidth = 20;

// Text longer than the width is kept whole, so a long state such as "passed, not recorded" pushes
// the later columns right rather than losing words.
std::string Pad(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// The test is for presence, not value: serial number 0 prints as "#0", and "-" means there is
// none.
std::string SerialText(const UnitView& view) {
  return view.serial ? "#" + std::to_string(*view.serial) : "-";
}

// "2 passed 1 failed", and the stopped, refused and not recorded chips once there are any.
std::string CountsText(const UnitView& view) {
  std::string text = std::to_string(view.passed) + " passed " + std::to_string(view.failed) + " failed";
  if (view.stopped > 0) text += " " + std::to_string(view.stopped) + " stopped";
  if (view.refused > 0) text += " " + std::to_string(view.refused) + " refused";
  if (view.passedNotRecorded > 0) text += " " + std::to_string(view.passedNotRecorded) + " passed, not recorded";
  if (view.failedNotRecorded > 0) text += " " + std::to_string(view.failedNotRecorded) + " failed, not recorded";
  return text;
}

std::string WaitingText(int waiting) {
  return std::to_string(waiting) + (waiting == 1 ? " result waiting" : " results waiting");
}

}  // namespace

std::string_view PhaseName(UnitPhase phase) {
  switch (phase) {
    case UnitPhase::Offline: return "offline";
    case UnitPhase::Waiting: return "waiting";
    case UnitPhase::Programming: return "programming";
    case UnitPhase::Passed: return "passed";
    case UnitPhase::Failed: return "failed";
    case UnitPhase::Stopped: return "stopped";
    case UnitPhase::Ended: return "ended";
  }
  // Reached by a value with no case above. Leaving out a default label lets the compiler warn
  // about a phase that was forgotten.
  return "ended";
}

// The order of ports fixes the unit numbers: OnUnitChanged uses its unit as an index into views_,
// which never grows after this.
AutoDisplay::AutoDisplay(std::ostream& out, Style style, std::vector<std::string> ports,
                         const std::string& heading, std::size_t columns)
    : out_(out), style_(style), columns_(columns), views_(ports.size()) {
  for (std::size_t i = 0; i < ports.size(); ++i) {
    // Named at once, because the first board draws a row for every unit, including those that have
    // not reported yet.
    views_[i].port = ports[i];
    portWidth_ = std::max(portWidth_, ports[i].size());
  }
  if (style_ != Style::Silent) out_ << heading << '\n' << std::flush;
}

std::string AutoDisplay::UnitLine(const UnitView& view, std::size_t portWidth, bool bar) {
  std::string state, detail;
  switch (view.phase) {
    case UnitPhase::Offline:
      state = "offline";
      detail = view.message;
      break;
    case UnitPhase::Waiting:
      state = "waiting";
      detail = "insert a chip";
      break;
    case UnitPhase::Programming: {
      constexpr std::string_view kPrefix = "Operation: ";
      state = view.step.starts_with(kPrefix) ? view.step.substr(kPrefix.size()) : view.step;
      if (state.empty()) state = "program";
      detail = view.chip;
      if (bar && view.max > 0) {
        // Position 64 of 256 gives 64 * 20 / 256 = 5 marks and 15 dashes. The clamp matters when
        // position runs past max: the dash count would go negative and turn into a huge string
        // length.
        const int filled = std::clamp(view.position * kBarWidth / view.max, 0, kBarWidth);
        detail += " [" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "] " +
                  std::to_string(view.position) + "/" + std::to_string(view.max);
      }
      break;
    }
    case UnitPhase::Passed:
    case UnitPhase::Failed:
      state = view.phase == UnitPhase::Passed ? "PASS" : "FAIL";
      // The capitals are kept for results that were recorded; an unrecorded one is spelled out so
      // that it cannot be taken for a finished chip.
      if (!view.recorded) state = view.phase == UnitPhase::Passed ? "passed, not recorded" : "failed, not recorded";
      detail = view.message;
      if (view.phase == UnitPhase::Passed && view.serial && view.expectedChecksum)
        detail += ", checksum " + ChecksumText(*view.expectedChecksum) + " (stamped image)";
      detail += "; take it out";
      break;
    case UnitPhase::Stopped:
      state = view.recorded ? "STOPPED" : "stopped, not recorded";
      detail = view.message + "; take it out";
      break;
    case UnitPhase::Ended:
      state = "ended";
      break;
  }
  if (view.recordsOffline) {
    // The unit holding its chip for the records says so as its step already.
    if (view.step == production::kRecordsOffline)
      detail += ", ";
    else
      detail += (detail.empty() ? "" : "; ") + std::string(production::kRecordsOffline) + ": ";
    // With three results waiting, a unit whose step already names the records problem gets ", 3
    // results waiting"; another gets the problem's name first, then the count.
    detail += WaitingText(view.resultsWaiting);
  }
  return Pad(view.port, portWidth) + "  " + Pad(state, 9) + "  " + Pad(SerialText(view), 10) +
         "  " + Pad(CountsText(view), 20) +
         "  " + detail;
}

// Progress calls may come often, so a change of position alone prints nothing in Lines style and
// leaves the board to its redraw interval.
void AutoDisplay::OnUnitChanged(int unit, const UnitView& view) {
  std::lock_guard lock(mutex_);
  // A new reason is news too: an unreachable unit's first view is in the phase every view
  // starts in.
  const bool newPhase = views_[unit].phase != view.phase || views_[unit].message != view.message;
  // Forces a redraw of the board but adds no line in Lines style, where a chip's steps would flood
  // the log.
  const bool newStep = views_[unit].step != view.step;
  // A chip's line once its number is taken, when there is one to take.
  const bool numbered = !views_[unit].serial && view.serial && view.phase == UnitPhase::Programming;
  // A changed number of waiting results counts as news while the records are offline, not after
  // they return.
  const bool records = views_[unit].recordsOffline != view.recordsOffline ||
                       (view.recordsOffline && views_[unit].resultsWaiting != view.resultsWaiting);
  // Must follow the comparisons above, which need the old view, and come before DrawLocked, which
  // draws from views_.
  views_[unit] = view;
  if (style_ == Style::Lines && (newPhase || numbered || records))
    out_ << UnitLine(view, portWidth_, false) << '\n' << std::flush;
  if (style_ == Style::Board) DrawLocked(newPhase || newStep || records);
}

// Shows the last views even if the redraw interval held them back. A board that was never drawn
// stays undrawn.
void AutoDisplay::Finish() {
  std::lock_guard lock(mutex_);
  if (style_ == Style::Board && drawn_) DrawLocked(true);
}

// The caller must hold mutex_, since this reads views_ and writes to out_.
void AutoDisplay::DrawLocked(bool force) {
  const auto now = std::chrono::steady_clock::now();
  // A skipped draw is not made up for by a timer; its view waits in views_ for the next draw or
  // for Finish.
  if (!force && drawn_ && now - lastDraw_ < kRedrawInterval) return;
  lastDraw_ = now;
  std::string board;
  // With four units this moves the cursor up four lines, which is right only if each unit took one
  // row and nothing else was printed below the board.
  if (drawn_) board += "\x1b[" + std::to_string(views_.size()) + "F";  // back to the first row
  for (const UnitView& view : views_) {
    std::string line = UnitLine(view, portWidth_, true);
    // A row that wrapped would take two lines and spoil the count for the next move up. At 80
    // columns a longer row is cut to 79 characters; a width of 0 or 1 turns the cut off.
    if (columns_ > 1 && line.size() >= columns_) line.resize(columns_ - 1);
    // Clears what a longer earlier row left to the right before moving on.
    board += line + "\x1b[K\n";
  }
  out_ << board << std::flush;
  drawn_ = true;
}

void AutoJsonDisplay::OnUnitChanged(int, const UnitView& view) {
  nlohmann::json event = {{"event", "unit"},
                          {"port", view.port},
                          {"state", PhaseName(view.phase)},
                          {"passed", view.passed},
                          {"failed", view.failed},
                          {"stopped", view.stopped},
                          {"refused", view.refused},
                          {"passed_not_recorded", view.passedNotRecorded},
                          {"failed_not_recorded", view.failedNotRecorded},
                          {"records_offline", view.recordsOffline},
                          {"results_waiting", view.resultsWaiting}};
  event["chip"] = view.chip.empty() ? nullptr : nlohmann::json(view.chip);
  event["serial"] = view.serial ? nlohmann::json(*view.serial) : nullptr;
  if (view.phase == UnitPhase::Programming) {
    event["step"] = view.step;
    event["position"] = view.position;
    event["max"] = view.max;
    event["expected_checksum"] =
        view.expectedChecksum ? nlohmann::json(ChecksumText(*view.expectedChecksum)) : nullptr;
  }
  if (!view.message.empty()) event["message"] = view.message;
  if (view.phase == UnitPhase::Passed || view.phase == UnitPhase::Failed ||
      view.phase == UnitPhase::Stopped || view.phase == UnitPhase::Offline)
    event["kind"] = production::OutcomeKindName(view.kind);
  if (view.phase == UnitPhase::Passed || view.phase == UnitPhase::Failed || view.phase == UnitPhase::Stopped)
    event["recorded"] = view.recorded;
  std::lock_guard lock(mutex_);
  out_ << event.dump() << '\n' << std::flush;
}

void AutoJsonDisplay::OnResult(int, const production::ChipOutcome& outcome) {
  const production::ChipResult& r = outcome.record;
  nlohmann::json event = {{"event", "result"},
                          {"port", r.port},
                          {"time", r.time},
                          {"state", production::StateName(r.state)},
                          {"kind", production::OutcomeKindName(r.kind)},
                          {"message", r.message},
                          {"seconds", r.seconds},
                          {"recorded", outcome.recorded != production::Recorded::NotRecorded},
                          {"in_journal", outcome.recorded == production::Recorded::Journaled}};
  // A journaled result has recorded and in_journal both true and still carries records_error,
  // because it has not been committed. A result that was not recorded has both false.
  if (outcome.recorded != production::Recorded::Committed) event["records_error"] = outcome.notRecordedWhy;
  event["chip"] = r.chip.empty() ? nullptr : nlohmann::json(r.chip);
  event["serial"] = r.serial ? nlohmann::json(*r.serial) : nullptr;
  event["chip_checksum"] = r.chipChecksum ? nlohmann::json(ChecksumText(*r.chipChecksum)) : nullptr;
  std::lock_guard lock(mutex_);
  out_ << event.dump() << '\n' << std::flush;
}

void AutoJsonDisplay::Summary(const production::RunSummary& summary, bool interrupted, int exitStatus) {
  nlohmann::json units = nlohmann::json::array();
  // Results that were not recorded are given in the run's totals below, not unit by unit.
  for (const auto& u : summary.units)
    units.push_back({{"port", u.port},
                     {"passed", u.tally.passed},
                     {"failed", u.tally.failed},
                     {"stopped", u.tally.stopped}});
  const production::Tally total = summary.Total();
  const nlohmann::json event = {{"event", "summary"},     {"units", units},
                                {"passed", total.passed}, {"failed", total.failed},
                                {"stopped", total.stopped},
                                {"passed_not_recorded", total.passedNotRecorded},
                                {"failed_not_recorded", total.failedNotRecorded},
                                {"results_waiting", summary.resultsWaiting},
                                {"seconds", summary.seconds}, {"interrupted", interrupted},
                                {"exit_status", exitStatus}};
  std::lock_guard lock(mutex_);
  out_ << event.dump() << '\n' << std::flush;
}

}  // namespace quorvel::cli
