#pragma once

#include <chrono>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "run_engine.h"

namespace quorvel::cli {

// What `program --auto` shows while the line runs, one unit per line:
//   Board  on a terminal: per unit its state (waiting, the step with a bar, PASS or FAIL with
//          the message), the serial number and the counts, redrawn in place at most every
//          kRedrawInterval (at once when a state changes);
//   Lines  a line whenever a unit's state changes, for logs and pipes;
//   Silent nothing (--quiet).
class AutoDisplay : public production::RunObserver {
 public:
  enum class Style { Board, Lines, Silent };
  static constexpr std::chrono::milliseconds kRedrawInterval{100};

  // `heading`: what runs, shown above the board. `columns`: the terminal's width, which no
  // board line may pass, or the redraw would climb too few lines; 0 for no limit.
  AutoDisplay(std::ostream& out, Style style, std::vector<std::string> ports,
              const std::string& heading, std::size_t columns = 0);

  void OnUnitChanged(int unit, const production::UnitView& view) override;
  // Draws the board once more, so every unit's last state stays on screen.
  void Finish();

  // One unit's line of the board, without colour or bar: "COM1  PASS  #1002  ...".
  static std::string UnitLine(const production::UnitView& view, std::size_t portWidth, bool bar);

 private:
  void DrawLocked(bool force);

  std::ostream& out_;
  const Style style_;
  std::size_t portWidth_ = 4;
  const std::size_t columns_;
  std::mutex mutex_;
  std::vector<production::UnitView> views_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point lastDraw_{};
};

// The same run as JSON objects, one a line: a "unit" event whenever a unit's view changes, a
// "result" event per chip as it is recorded, and a "summary" at the end.
class AutoJsonDisplay : public production::RunObserver {
 public:
  explicit AutoJsonDisplay(std::ostream& out) : out_(out) {}

  void OnUnitChanged(int unit, const production::UnitView& view) override;
  void OnResult(int unit, const production::ChipOutcome& outcome) override;
  void Summary(const production::RunSummary& summary, bool interrupted, int exitStatus);

 private:
  std::ostream& out_;
  std::mutex mutex_;
};

// "waiting", "programming", "passed", "failed", "offline", "stopped".
std::string_view PhaseName(production::UnitPhase phase);

}  // namespace quorvel::cli
