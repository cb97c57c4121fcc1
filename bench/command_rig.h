#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core_state.h"
#include "exchange_script.h"
#include "recording_panel.h"
#include "spread.h"

namespace quorvel::bench {

enum class Command { Program, Read, Verify };
const char* CommandName(Command command);

// One command timed twice on the same unit, by Quorvel and by the floor client.
struct Comparison {
  double quorvelSeconds = 0;
  double floorSeconds = 0;
  // Every byte Quorvel put on the line, both ways, at 10 bits, plus the unit's flash time.
  double wireSeconds = 0;
  bool succeeded = false;  // Quorvel ended with its success message, the floor got every reply
  bool sameBytes = false;  // the floor moved as many bytes each way as Quorvel
  // Quorvel / floor: of the one run, or the median of the runs' own ratios (each run's Quorvel
  // and floor back to back, so that both saw the machine alike).
  double ratio = 0;
  // With several runs: how many, and the lowest and highest Quorvel / floor of a single run,
  // which shows how much the machine's other work blurs one run.
  int runs = 1;
  double lowestRatio = 0;
  double highestRatio = 0;
};

// How often a command is timed: at least `runs` times, and until Quorvel's runs add up to
// `seconds`, so that a short command is not left to one run's luck.
struct Repeat {
  int runs = 1;
  double seconds = 0;
};

// Quorvel's core with its link open on a simulated unit, an image of `blocks` blocks as a HEX
// load leaves it, and the floor client that makes the same exchanges on the same unit.
class CommandRig {
 public:
  CommandRig(const std::string& devicePath, int baud, int blocks);

  // Quorvel, then the floor, as often as `repeat` says; each time is the median of its runs,
  // and the ratio the median of the runs' own. Program leaves the
  // chip holding the image, so that Read and Verify after it read what was written.
  Comparison Compare(Command command, Repeat repeat);

 private:
  Comparison CompareOnce(Command command);
  double RunQuorvel(Command command, bool& succeeded);
  ExchangeScript ScriptOf(Command command) const;
  void OpenLink();

  std::string devicePath_;
  int baud_;
  int blocks_;
  CoreState core_;
  testing::RecordingPanel panel_;
  const bool autoVerify_ = true;  // as the panel is set
  std::size_t sent_ = 0;
  std::size_t received_ = 0;
  std::array<std::uint8_t, 64> protection_{};  // level "unprotected", as the panel is set
};

}  // namespace quorvel::bench
