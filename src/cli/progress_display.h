#pragma once

#include <chrono>
#include <ostream>
#include <string>
#include <string_view>

#include "common/device_state.h"
#include "common/display.h"
#include "terminal_display.h"

namespace quorvel::cli {

// The terminal as the chip commands show themselves on it, with the status texts and the
// progress bar shown while a command runs:
//   Bar     stderr is a terminal: the step's status text, blocks done of N and a bar, redrawn
//           in place at most every kRedrawInterval, so a block loop never waits on the screen;
//   Lines   otherwise: the status texts as lines (as the terminal panel prints them) and a
//           progress line on the progress stream at most every kLineInterval and at the end
//           of each loop, so a log gets a few lines per step, not one per block;
//   Silent  --quiet: no status, no progress.
// Messages go to the terminal panel. One per command run; the state of the line being drawn
// lives here, so several units can each have their own.
class ProgressDisplay : public Display {
 public:
  enum class Style { Bar, Lines, Silent };
  static constexpr std::chrono::milliseconds kRedrawInterval{100};
  static constexpr std::chrono::milliseconds kLineInterval{1000};

  // `device` tells a loop that ran to its end from one that stopped at its last block.
  ProgressDisplay(TerminalDisplay& panel, const DeviceState& device, std::ostream& progress,
                Style style);
  ~ProgressDisplay() override;
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

  // Bar for a terminal on `fd` unless quiet, Lines for anything else.
  static Style StyleFor(bool quiet, int fd);

  // Ends a bar line still open, so what follows starts on a line of its own.
  void FinishLine();

  // What the progress display reacts to.
  void ShowMessage(const Message& message) override;
  void SetStatusText(std::string_view text) override;
  void SetProgressMax(int max) override;
  void SetProgressPosition(int position) override;

 private:
  using Clock = std::chrono::steady_clock;

  void LoopEnded();
  // True once a stop has cut the command short; ends the loop being shown first.
  bool StoppedDrawing();
  void Draw(int done);
  void PrintProgressLine(int done);

  TerminalDisplay& panel_;
  const DeviceState& device_;
  std::ostream& progress_;
  const Style style_;

  std::string label_;       // the status text of the running step
  bool lineOpen_ = false;   // Bar: the cursor stands at the end of the step's line
  // The block loop being shown: its maximum, the positions seen since it began, the last of
  // them, and the outcome flags as the loop found them.
  bool inLoop_ = false;
  int max_ = 0;
  int positionsSeen_ = 0;
  int lastPosition_ = 0;
  std::uint8_t linkFailedAtStart_ = 0;
  std::int32_t opStatusAtStart_ = 0;
  int lastPrinted_ = -1;  // Lines: the count of the loop's last line, not to repeat it
  Clock::time_point lastDraw_{};  // the last redraw of the bar, or the last progress line
};

}  // namespace quorvel::cli
