/*
 * Carries out one production run on a thread of its own and reports to the window through a
 * UiQueue. Work() loads the image, opens the records, runs the engine and posts `ended` last, also
 * when something failed or the run was stopped early. Observer passes on views and results
 * meanwhile. Stop() may come at any moment, so mutex_ guards stopRequested_ and active_, which it
 * shares with Work().
 */
#include "station_run.h"

#include <deque>
#include <exception>
#include <map>

#include "ui_queue.h"

namespace quorvel::station {

// The units' threads report here. A unit's view is whole each time, so of several views in
// one phase only the newest needs to reach the window: while it is on its way, later ones of
// the same phase replace it instead of queueing behind it (sixteen units report every block).
// A change of phase and every result go through, in order.
class StationRun::Observer : public production::RunObserver {
 public:
  Observer(UiQueue& queue, std::shared_ptr<const RunEvents> events)
      : queue_(queue), events_(std::move(events)), views_(std::make_shared<Views>()) {}

  void OnUnitChanged(int unit, const production::UnitView& view) override {
    {
      std::lock_guard lock(views_->mutex);
      std::deque<production::UnitView>& onTheirWay = views_->units[unit];
      // Only the newest waiting view may be replaced, which keeps the phases in order. If views of
      // phases A, A, B arrive before the window takes one, the second A and B remain, with two
      // events posted.
      if (!onTheirWay.empty() && onTheirWay.back().phase == view.phase) {
        onTheirWay.back() = view;
        return;
      }
      onTheirWay.push_back(view);
    }
    // One event is posted for each view pushed, so front() finds an entry. The event shares
    // ownership of the callbacks and the views, and does not need the Observer when it runs.
    queue_.Post([events = events_, views = views_, unit] {
      production::UnitView next;
      {
        std::lock_guard lock(views->mutex);
        std::deque<production::UnitView>& onTheirWay = views->units[unit];
        // Once taken, a view can no longer be replaced; the next one of the same phase is queued
        // and posted anew.
        next = std::move(onTheirWay.front());
        onTheirWay.pop_front();
      }
      events->unitChanged(unit, next);
    });
  }
  void OnResult(int unit, const production::ChipOutcome& outcome) override {
    // The record is copied, as the outcome is only a reference for this call.
    queue_.Post([events = events_, unit, result = outcome.record,
                 recorded = outcome.recorded != production::Recorded::NotRecorded] {
      events->result(unit, result, recorded);
    });
  }

 private:
  struct Views {
    std::mutex mutex;
    std::map<int, std::deque<production::UnitView>> units;
  };

  UiQueue& queue_;
  std::shared_ptr<const RunEvents> events_;
  std::shared_ptr<Views> views_;
};

StationRun::StationRun(production::RunRequest request, std::string hexFile, std::string database,
                       UiQueue& queue, RunEvents events)
    : queue_(queue),
      events_(std::make_shared<const RunEvents>(std::move(events))),
      observer_(std::make_unique<Observer>(queue_, events_)) {
  // Started in the body, when the members Work() uses have been initialised. The queue is held by
  // reference and must outlive this object.
  thread_ = std::thread(&StationRun::Work, this, std::move(request), std::move(hexFile),
                        std::move(database));
}

StationRun::~StationRun() { StopAndJoin(); }

void StationRun::Stop() {
  std::lock_guard lock(mutex_);
  stopRequested_ = true;
  if (active_) active_->Stop();
}

// Waits for Work() to end, including a file load or database opening under way, since a stop
// request is not looked at before both are done. A second call finds nothing to join.
void StationRun::StopAndJoin() {
  Stop();
  if (thread_.joinable()) thread_.join();
}

namespace {

// Why the file cannot be programmed, in the words quorvel-cli uses; empty when it can.
std::string ImageRefusal(const production::RunImage& image) {
  if (!image.Loaded()) {
    // The first failure message gives the reason; the general wording serves when there is none.
    for (const Message& message : image.messages)
      if (message.IsFailure()) return image.path + ": " + message.text;
    return image.path + " did not load";
  }
  std::string refusal;
  for (const std::string& problem : production::ImageProblems(image))
    refusal += (refusal.empty() ? "" : "\n") + problem;
  return refusal;
}

}  // namespace

void StationRun::Work(production::RunRequest request, std::string hexFile, std::string database) {
  production::RunSummary summary;
  std::string problem;
  bool recordsFailed = false;
  // An exception leaving a thread's function would end the whole program, so each one becomes the
  // text of `problem`.
  try {
    // Reading the file and opening a server's database may take a while; both are done
    // here, never in the window.
    auto image = std::make_shared<const production::RunImage>(production::LoadRunImage(hexFile));
    problem = ImageRefusal(*image);
    if (problem.empty()) {
      request.image = std::move(image);
      const std::unique_ptr<production::RecordsStore> store =
          production::OpenRecordsStore(database);
      production::Recorder recorder(store.get());
      production::RunEngine run(std::move(request), recorder, *observer_);
      bool start = false;
      {
        // Testing the flag and publishing the engine under one lock leaves no gap: a Stop() before
        // this keeps the run from starting, and one after it finds active_.
        std::lock_guard lock(mutex_);
        start = !stopRequested_;
        if (start) active_ = &run;
      }
      if (start) summary = run.Run();
      {
        std::lock_guard lock(mutex_);
        active_ = nullptr;
      }
      problem = summary.recordsError;
      // The bare records error is widened with the counts when results were lost to both the
      // records and the journal.
      if (const production::Tally total = summary.Total(); !problem.empty() && total.NotRecorded() > 0)
        problem = "The run stopped: " + std::to_string(total.NotRecorded()) +
                  (total.NotRecorded() == 1 ? " result" : " results") +
                  " could be kept neither in the records nor in their journal (" +
                  std::to_string(total.passedNotRecorded) + " passed, not recorded; " +
                  std::to_string(total.failedNotRecorded) + " failed, not recorded): " + problem;
      // Put in front of the text so far, while the waiting results and a failed close are added
      // after it, each on its own line.
      if (!summary.runNotRecorded.empty())
        problem = "Could not record the run: " + summary.runNotRecorded + (problem.empty() ? "" : "\n" + problem);
      if (summary.resultsWaiting > 0)
        problem += (problem.empty() ? "" : "\n") + std::to_string(summary.resultsWaiting) +
                   (summary.resultsWaiting == 1 ? " result waits" : " results wait") + " in " + summary.journal +
                   " for the records (" + summary.recordsOffline + "): the next run writes them first";
      // Results left waiting in the journal count as a failure of the records too, even with no
      // error to report.
      recordsFailed = !summary.recordsError.empty() || !summary.runNotRecorded.empty() || summary.resultsWaiting > 0;
      // Caught here so that a failed close adds to `problem`; the outer handler would replace what
      // the run had to say.
      try {
        store->Close();
      } catch (const production::RecordsError& error) {
        problem += (problem.empty() ? "" : "\n") + std::string("Could not close the records: ") + error.what() +
                   "; the results recorded are kept in them, but check the disk";
        recordsFailed = true;
      }
    }
  } catch (const production::RecordsError& error) {
    problem = error.what();
    recordsFailed = true;
  } catch (const std::exception& error) {
    problem = error.what();
  } catch (...) {
    problem = "the run ended on an unknown error";
  }
  queue_.Post([events = events_, summary, problem, recordsFailed] { events->ended(summary, problem, recordsFailed); });
}

}  // namespace quorvel::station
