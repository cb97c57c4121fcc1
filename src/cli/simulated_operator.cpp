/*
 * Plays the person who swaps chips on simulated units. OnUnitChanged turns a phase change into a
 * timed task, and one worker thread sleeps until the earliest task is due, then sets that unit's
 * chip. mutex_ guards the phases, the tasks and the stop flag they share.
 */
#include "simulated_operator.h"

#include <algorithm>

namespace quorvel::cli {

using production::UnitPhase;

// worker_ is declared last, so the thread starts only once the other members are built; moved up,
// Work could run on unbuilt ones.
SimulatedOperator::SimulatedOperator(std::vector<sim::SimServer*> units, sim::Chip chip)
    : units_(std::move(units)),
      chip_(chip == sim::Chip::None ? sim::Chip::CY8C27243 : chip),
      phases_(units_.size(), UnitPhase::Ended),
      worker_([this] { Work(); }) {}

SimulatedOperator::~SimulatedOperator() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

void SimulatedOperator::OnUnitChanged(int unit, const production::UnitView& view) {
  std::lock_guard lock(mutex_);
  // A repeated report of the same phase must not queue a second task.
  if (phases_[unit] == view.phase) return;
  phases_[unit] = view.phase;
  const auto now = std::chrono::steady_clock::now();
  const auto vary = [this](std::chrono::milliseconds usual) {
    // A usual 1200 ms gives 600 plus 0 to 1200, so 600 to 1800 ms.
    return usual / 2 + std::chrono::milliseconds(jitter_() % (usual.count() + 1));
  };
  if (view.phase == UnitPhase::Passed || view.phase == UnitPhase::Failed ||
      view.phase == UnitPhase::Stopped)
    tasks_.push_back({now + vary(kResultShown), unit, sim::Chip::None});
  else if (view.phase == UnitPhase::Waiting)
    tasks_.push_back({now + vary(kNextChip), unit, chip_});
  else
    return;
  wake_.notify_all();
}

void SimulatedOperator::Work() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (tasks_.empty()) {
      wake_.wait(lock);
      continue;
    }
    const auto next = std::min_element(tasks_.begin(), tasks_.end(),
                                       [](const Task& a, const Task& b) { return a.due < b.due; });
    if (const auto due = next->due; std::chrono::steady_clock::now() < due) {
      wake_.wait_until(lock, due);  // the list may change meanwhile: look again after
      continue;
    }
    // Copied first, because the erase invalidates next.
    const Task task = *next;
    tasks_.erase(next);
    // This runs with mutex_ held, so an OnUnitChanged from another thread waits until the chip is
    // set.
    units_[task.unit]->SetChip(task.chip);
  }
}

}  // namespace quorvel::cli
