#pragma once

#include <atomic>
#include <chrono>

namespace quorvel::production {

// The waits of one connection to the records (on a lock another program holds, on a server
// that does not answer) as a stop of the run cuts them short: a stop is obeyed within a second
// whatever the records are doing, and what they could not take waits in the journal.
class StoppableWaits {
 public:
  using Clock = std::chrono::steady_clock;

  // From any thread: the run stops.
  void Stop();
  bool Stopped() const { return stopped_; }

  // Whether a wait that began at `since` must give up now, the run having stopped: half a
  // second after the stop (or after its own start, when that is later), and at once after one
  // wait has had to, so that records which held up a stopping run hold up no more of it.
  bool GiveUp(Clock::time_point since);

 private:
  std::atomic<bool> stopped_{false};
  std::atomic<Clock::rep> stoppedAt_{0};
  std::atomic<bool> cutShort_{false};
};

}  // namespace quorvel::production
