#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "records_store.h"
#include "run_engine.h"

namespace quorvel::station {

class UiQueue;

// What a run reports to the window, always on the UI thread (through the queue).
struct RunEvents {
  std::function<void(int unit, const production::UnitView& view)> unitChanged;
  // `recorded`: false when the result went into neither the records nor their journal.
  std::function<void(int unit, const production::ChipResult& result, bool recorded)> result;
  // The run has ended: every unit has stopped and every result is committed. `problem` says
  // why it did not start or was cut short (the file, the records); empty when it just ended.
  // `recordsFailed`: the records are in it (not opened or closed, the run or a result not
  // kept, results left waiting in the journal).
  std::function<void(const production::RunSummary& summary, const std::string& problem, bool recordsFailed)> ended;
};

// One production run of the station on a thread of its own: it opens the records, prepares
// the run and runs every unit's loop. The window only starts, stops and joins it, so nothing
// a unit or the database does ever waits on the window or makes it wait.
class StationRun {
 public:
  // `request` is all but its image: the run reads and loads `hexFile` on its own thread.
  StationRun(production::RunRequest request, std::string hexFile, std::string database,
             UiQueue& queue, RunEvents events);
  // Stops the units and joins the thread.
  ~StationRun();
  StationRun(const StationRun&) = delete;
  StationRun& operator=(const StationRun&) = delete;

  // Every unit ends at its next exchange boundary with the reset command; from the UI thread,
  // returns at once.
  void Stop();
  // Stop, then wait until every unit's thread has ended and its records are committed.
  void StopAndJoin();

 private:
  class Observer;
  void Work(production::RunRequest request, std::string hexFile, std::string database);

  UiQueue& queue_;
  // Shared with every report on its way, so the run may go while reports are still queued.
  std::shared_ptr<const RunEvents> events_;
  std::unique_ptr<Observer> observer_;
  std::mutex mutex_;
  production::RunEngine* active_ = nullptr;  // while Run() runs
  bool stopRequested_ = false;
  std::thread thread_;
};

}  // namespace quorvel::station
