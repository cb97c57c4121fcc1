/*
 * Shows a run of several units as it happens, as text for a person or as one JSON object a line
 * for a program. Reports from different units can arrive at the same time, so a mutex guards the
 * rows and the stream. GangDisplay keeps a row per unit, indexed by the same unit number as
 * ports_, and redraws the whole board from the rows. GangJsonDisplay keeps no progress: it writes
 * events as they come, and Results closes the run.
 */
#include "gang_display.h"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "hexfile/hex_codec.h"

namespace quorvel::cli {

namespace {

constexpr int kBarWidth = 24;

// Text already at or over the width comes back whole, never cut.
std::string Pad(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

}  // namespace

// rows_ is sized from the member ports_, which is declared earlier and so already holds the moved
// names.
GangDisplay::GangDisplay(std::ostream& out, Style style, std::vector<std::string> ports)
    : out_(out), style_(style), ports_(std::move(ports)), rows_(ports_.size()) {
  for (const auto& port : ports_) portWidth_ = std::max(portWidth_, port.size());
}

void GangDisplay::OnStatus(int unit, std::string_view text) {
  std::lock_guard lock(mutex_);
  Row& row = rows_[unit];
  row.step = std::string(text);
  // A new step starts without a bar: DrawLocked leaves it out while max is 0. The draw below is
  // forced, so a change of step shows at once.
  row.position = 0;
  row.max = 0;
  if (style_ == Style::Lines) out_ << Pad(ports_[unit] + ":", portWidth_ + 1) << ' ' << text << '\n' << std::flush;
  if (style_ == Style::Board) DrawLocked(true);
}

void GangDisplay::OnProgress(int unit, int position, int max) {
  if (style_ != Style::Board) return;
  std::lock_guard lock(mutex_);
  Row& row = rows_[unit];
  // A loop reports the block it starts; the position falls back to 0 when it ends.
  if (position == 0 && row.position > 0) position = row.max;
  // After block 15 of 16, a report of 0 is stored as 16, so the bar ends full. A 0 at the start of
  // a step stays 0, because OnStatus has cleared the position.
  row.position = position;
  row.max = max;
  DrawLocked(false);
}

void GangDisplay::OnResult(int unit, const production::ChipOutcome& outcome) {
  std::lock_guard lock(mutex_);
  rows_[unit].outcome = ResultText(outcome, outcome.record.message);
  if (style_ == Style::Lines) {
    // A chip the run refused before its command began was told by no message.
    std::vector<Message> messages = outcome.messages;
    if (messages.empty()) messages.push_back({outcome.record.message, "", outcome.record.kind});
    // Only the last message goes through ResultText, so of three messages the first two print as
    // they are and the third carries the chip's result.
    for (std::size_t i = 0; i < messages.size(); ++i) {
      const Message& message = messages[i];
      out_ << Pad(ports_[unit] + ":", portWidth_ + 1) << ' '
           << (i + 1 == messages.size() ? ResultText(outcome, message.text) : message.text);
      if (message.IsFailure()) out_ << " (failed)";
      out_ << '\n';
    }
    out_ << std::flush;
  }
  if (style_ == Style::Board) DrawLocked(true);
}

void GangDisplay::Finish() {
  std::lock_guard lock(mutex_);
  // Progress that fell inside the redraw interval may not have been drawn yet; the forced draw
  // brings it up. A board that was never drawn stays off the screen.
  if (style_ == Style::Board && drawn_) DrawLocked(true);
}

// The caller must hold mutex_. Unforced draws are dropped within 100 ms of the last one: after a
// draw at 0 ms, reports at 40 and 90 ms only update their rows, and one at 100 ms draws them all.
void GangDisplay::DrawLocked(bool force) {
  const auto now = std::chrono::steady_clock::now();
  if (!force && drawn_ && now - lastDraw_ < kRedrawInterval) return;
  lastDraw_ = now;
  std::string board;
  if (drawn_) board += "\x1b[" + std::to_string(rows_.size()) + "F";  // back to the first row
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const Row& row = rows_[i];
    std::string line = Pad(ports_[i], portWidth_) + "  ";
    if (!row.outcome.empty()) {
      line += row.outcome;
    } else {
      line += Pad(row.step, 20);
      if (row.max > 0) {
        // Multiplying before dividing keeps the integer result from being 0 until the end: 5 of 16
        // gives 120 / 16, so 7 of 24 cells. The clamp keeps both string lengths from going
        // negative.
        const int filled = std::clamp(row.position * kBarWidth / row.max, 0, kBarWidth);
        line += " [" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "] " +
                std::to_string(row.position) + "/" + std::to_string(row.max);
      }
    }
    board += line + "\x1b[K\n";  // clear what a longer earlier line left
  }
  // The board goes out as one string, so the screen is not left half drawn between rows.
  out_ << board << std::flush;
  drawn_ = true;
}

GangJsonDisplay::GangJsonDisplay(std::ostream& out, std::vector<std::string> ports)
    : ports_(std::move(ports)), out_(out) {}

void GangJsonDisplay::OnStatus(int unit, std::string_view text) {
  const nlohmann::json event = {{"event", "status"}, {"port", ports_[unit]}, {"text", text}};
  std::lock_guard lock(mutex_);
  out_ << event.dump() << '\n' << std::flush;
}

void GangJsonDisplay::OnProgress(int unit, int position, int max) {
  const nlohmann::json event = {
      {"event", "progress"}, {"port", ports_[unit]}, {"position", position}, {"max", max}};
  std::lock_guard lock(mutex_);
  out_ << event.dump() << '\n' << std::flush;
}

void GangJsonDisplay::OnResult(int unit, const production::ChipOutcome& outcome) {
  // The lock is held over the whole loop, so one chip's messages stay together. The result itself
  // is not written here but by Results.
  std::lock_guard lock(mutex_);
  for (const Message& message : outcome.messages) {
    const nlohmann::json event = {{"event", "message"},
                                  {"port", ports_[unit]},
                                  {"text", message.text},
                                  {"caption", message.caption}};
    out_ << event.dump() << '\n';
  }
  out_ << std::flush;
}

void GangJsonDisplay::Results(const std::vector<UnitResult>& results, int exitCode) {
  std::lock_guard lock(mutex_);
  int failed = 0;
  for (const auto& r : results) {
    // A result waiting in the journal has both "recorded" and "in_journal" true. An unknown chip
    // or checksum is written as null, so the keys are present in each result.
    nlohmann::json event = {{"event", "result"},
                            {"port", r.port},
                            {"chip", r.chip.empty() ? nullptr : nlohmann::json(r.chip)},
                            {"succeeded", r.succeeded},
                            {"result", r.result},
                            {"seconds", r.seconds},
                            {"recorded", r.recorded != production::Recorded::NotRecorded},
                            {"in_journal", r.recorded == production::Recorded::Journaled}};
    event["file_checksum"] = r.fileChecksum ? nlohmann::json(ChecksumText(*r.fileChecksum)) : nullptr;
    event["chip_checksum"] = r.chipChecksum ? nlohmann::json(ChecksumText(*r.chipChecksum)) : nullptr;
    out_ << event.dump() << '\n';
    failed += r.succeeded ? 0 : 1;
  }
  // Stopped units have no count of their own here: a unit that did not succeed counts as failed.
  const nlohmann::json summary = {{"event", "summary"},
                                  {"units", results.size()},
                                  {"succeeded", static_cast<int>(results.size()) - failed},
                                  {"failed", failed},
                                  {"exit_status", exitCode}};
  out_ << summary.dump() << '\n' << std::flush;
}

}  // namespace quorvel::cli
