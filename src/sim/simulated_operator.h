#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "sim_server.h"

namespace quorvel::sim {

// The operator of a simulated line, so that a production run can be watched without hardware:
// a moment after a unit shows its chip's result the chip is taken out, and a moment after a
// unit waits on an empty socket a fresh chip goes in. Like a person's, its moments vary, from
// half to one and a half times the usual. With `badChipEvery`, now and then a chip is a bad one
// (it refuses a block, or its flash reads back wrong), so that a line shows FAIL as well as PASS.
class SimulatedOperator {
 public:
  struct Habits {
    std::chrono::milliseconds resultShown{1200};  // looks at the result before taking it out
    std::chrono::milliseconds nextChip{600};      // reaches for the next chip
    int badChipEvery = 0;                         // 0: every chip is good
  };

  SimulatedOperator(std::vector<SimServer*> units, Chip chip, Habits habits);
  ~SimulatedOperator();
  SimulatedOperator(const SimulatedOperator&) = delete;
  SimulatedOperator& operator=(const SimulatedOperator&) = delete;

  // What a unit shows, from any thread: its chip's result (take it out), or an empty socket
  // waiting for a chip (put one in). A cue repeated before anything else happened is one.
  void ResultShown(int unit);
  void SocketEmpty(int unit);

 private:
  enum class Cue { None, ResultShown, SocketEmpty };
  struct Task {
    std::chrono::steady_clock::time_point due;
    int unit;
    bool insert;
  };
  void Take(int unit, Cue cue);
  void Work();
  void Insert(int unit);

  std::vector<SimServer*> units_;
  const Chip chip_;
  const Habits habits_;
  std::vector<Cue> cues_;
  std::vector<int> inserted_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Task> tasks_;
  bool stopping_ = false;
  std::minstd_rand jitter_{0x5eed};
  std::thread worker_;
};

}  // namespace quorvel::sim
