#pragma once

#include <chrono>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "unit_result.h"

namespace quorvel::cli {

// What a gang run shows while it runs, one unit per line:
//   Lines   every status text and message as "PORT: text" (a log, a pipe, --quiet prints none);
//           a chip's messages come with its result, once it is kept;
//   Board   on a terminal, one line per unit with its step, blocks done of N and a bar, redrawn
//           in place at most every kRedrawInterval so that no unit waits on the screen.
class GangDisplay : public production::RunObserver {
 public:
  enum class Style { Board, Lines, Silent };
  static constexpr std::chrono::milliseconds kRedrawInterval{100};

  GangDisplay(std::ostream& out, Style style, std::vector<std::string> ports);

  void OnStatus(int unit, std::string_view text) override;
  void OnProgress(int unit, int position, int max) override;
  void OnResult(int unit, const production::ChipOutcome& outcome) override;
  // Draws the board once more as it ends, so every unit's last state stays on screen.
  void Finish();

 private:
  struct Row {
    std::string step;
    int position = 0;
    int max = 0;
    std::string outcome;  // the result, once it is kept
  };
  void DrawLocked(bool force);

  std::ostream& out_;
  const Style style_;
  const std::vector<std::string> ports_;
  std::size_t portWidth_ = 0;
  std::mutex mutex_;
  std::vector<Row> rows_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point lastDraw_{};
};

// The same run as JSON objects, one a line, for another program to read: "status",
// "progress" and "message" events of each unit (a chip's messages once its result is kept), then
// a "result" of each and one "summary".
class GangJsonDisplay : public production::RunObserver {
 public:
  GangJsonDisplay(std::ostream& out, std::vector<std::string> ports);

  void OnStatus(int unit, std::string_view text) override;
  void OnProgress(int unit, int position, int max) override;
  void OnResult(int unit, const production::ChipOutcome& outcome) override;
  void Results(const std::vector<UnitResult>& results, int exitCode);

 private:
  const std::vector<std::string> ports_;
  std::ostream& out_;
  std::mutex mutex_;
};

}  // namespace quorvel::cli
