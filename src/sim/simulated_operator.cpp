/*
 * Turns each unit's cues into timed chip changes. A cue becomes a task with a randomly varied due
 * time, and one worker thread sleeps until the earliest task is due, then empties that unit's
 * socket or puts a chip in. The callers and the worker share the task list and the random source
 * under one mutex.
 */
#include "simulated_operator.h"

#include <algorithm>

namespace quorvel::sim {

// An insertion needs a real chip, so Chip::None is replaced. The worker is declared last in the
// class, so the other members exist before Work runs.
SimulatedOperator::SimulatedOperator(std::vector<SimServer*> units, Chip chip, Habits habits)
    : units_(std::move(units)),
      chip_(chip == Chip::None ? Chip::CY8C27243 : chip),
      habits_(habits),
      cues_(units_.size(), Cue::None),
      inserted_(units_.size(), 0),
      worker_([this] { Work(); }) {}

SimulatedOperator::~SimulatedOperator() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that the worker cannot miss it between its test and its wait; tasks
    // not yet due are dropped.
    stopping_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

void SimulatedOperator::ResultShown(int unit) { Take(unit, Cue::ResultShown); }
void SimulatedOperator::SocketEmpty(int unit) { Take(unit, Cue::SocketEmpty); }

void SimulatedOperator::Take(int unit, Cue cue) {
  std::lock_guard lock(mutex_);
  if (unit < 0 || unit >= static_cast<int>(units_.size())) return;
  if (cues_[static_cast<std::size_t>(unit)] == cue) return;
  cues_[static_cast<std::size_t>(unit)] = cue;
  const auto usual = cue == Cue::ResultShown ? habits_.resultShown : habits_.nextChip;
  // A usual 1200 ms gives 600 plus 0 to 1200, so 600 to 1800 ms. The + 1 makes the upper end
  // reachable and keeps the divisor from being 0 for a habit of 0 ms.
  const auto moment = usual / 2 + std::chrono::milliseconds(jitter_() % (usual.count() + 1));
  tasks_.push_back({std::chrono::steady_clock::now() + moment, unit, cue == Cue::SocketEmpty});
  wake_.notify_all();
}

void SimulatedOperator::Insert(int unit) {
  const int inserted = ++inserted_[static_cast<std::size_t>(unit)];
  // A bad chip now and then, each unit at its own turn: one that refuses a block, or one
  // whose flash reads back wrong.
  std::vector<Fault> faults;
  // With badChipEvery 3, unit 0 gets a bad chip at insertions 3, 6, 9 and unit 1 at 2, 5, 8.
  if (habits_.badChipEvery > 0 && (inserted + unit) % habits_.badChipEvery == 0)
    faults.push_back(inserted % 2 ? Fault{'x', 40, FaultKind::WrongReply, 1}
                                  : Fault{'X', 17, FaultKind::WrongReply, 1});
  units_[static_cast<std::size_t>(unit)]->SetFaults(faults);
  units_[static_cast<std::size_t>(unit)]->SetChip(chip_);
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
    // Copied first, because the erase invalidates the iterator.
    const Task task = *next;
    tasks_.erase(next);
    if (task.insert)
      Insert(task.unit);
    else
      units_[static_cast<std::size_t>(task.unit)]->SetChip(Chip::None);
  }
}

}  // namespace quorvel::sim
