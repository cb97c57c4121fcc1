#include "station_run.h"

#include <exception>

#include "ui_queue.h"

namespace quorvel::station {

// The units' threads report here; each report is carried to the UI thread as it was made.
class StationRun::Observer : public production::RunObserver {
 public:
  Observer(UiQueue& queue, std::shared_ptr<const RunEvents> events)
      : queue_(queue), events_(std::move(events)) {}

  void OnUnitChanged(int unit, const production::UnitView& view) override {
    queue_.Post([events = events_, unit, view] { events->unitChanged(unit, view); });
  }
  void OnResult(int unit, const production::ChipResult& result) override {
    queue_.Post([events = events_, unit, result] { events->result(unit, result); });
  }

 private:
  UiQueue& queue_;
  std::shared_ptr<const RunEvents> events_;
};

StationRun::StationRun(production::RunSettings settings, std::string database, UiQueue& queue,
                       RunEvents events)
    : queue_(queue),
      events_(std::make_shared<const RunEvents>(std::move(events))),
      observer_(std::make_unique<Observer>(queue_, events_)) {
  thread_ = std::thread(&StationRun::Work, this, std::move(settings), std::move(database));
}

StationRun::~StationRun() { StopAndJoin(); }

void StationRun::Stop() {
  std::lock_guard lock(mutex_);
  stopRequested_ = true;
  if (active_) active_->Stop();
}

void StationRun::StopAndJoin() {
  Stop();
  if (thread_.joinable()) thread_.join();
}

void StationRun::Work(production::RunSettings settings, std::string database) {
  production::RunSummary summary;
  std::string problem;
  try {
    // Opening a server's database may take a while; it is done here, never in the window.
    const std::unique_ptr<production::RecordsStore> store =
        production::OpenRecordsStore(database);
    production::ProductionRun run(std::move(settings), *store, *observer_);
    if (const auto refusal = run.Prepare()) {
      problem = refusal->text;
    } else {
      bool start = false;
      {
        std::lock_guard lock(mutex_);
        start = !stopRequested_;
        if (start) active_ = &run;
      }
      if (start) summary = run.Run();
      std::lock_guard lock(mutex_);
      active_ = nullptr;
    }
    if (problem.empty()) problem = summary.recordsError;
  } catch (const std::exception& error) {
    problem = error.what();
  }
  queue_.Post([events = events_, summary, problem] { events->ended(summary, problem); });
}

}  // namespace quorvel::station
