#pragma once

#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "sim_server.h"
#include "run_engine.h"

namespace quorvel::cli {

// The operator of a simulated line (--simulate with --auto), so that the loop can be watched
// without hardware: a moment after a unit shows its result the chip is taken out, and a
// moment after a unit waits on an empty socket a fresh chip goes in. Like a person's, its
// moments vary, from half to one and a half times the usual.
class SimulatedOperator : public production::RunObserver {
 public:
  static constexpr std::chrono::milliseconds kResultShown{1200};
  static constexpr std::chrono::milliseconds kNextChip{600};

  SimulatedOperator(std::vector<sim::SimServer*> units, sim::Chip chip);
  ~SimulatedOperator() override;

  void OnUnitChanged(int unit, const production::UnitView& view) override;

 private:
  struct Task {
    std::chrono::steady_clock::time_point due;
    int unit;
    sim::Chip chip;
  };
  void Work();

  std::vector<sim::SimServer*> units_;
  const sim::Chip chip_;
  std::vector<production::UnitPhase> phases_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Task> tasks_;
  bool stopping_ = false;
  std::minstd_rand jitter_{0x5eed};
  std::thread worker_;
};

}  // namespace quorvel::cli
