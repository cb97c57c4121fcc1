#include "stoppable_waits.h"

#include <algorithm>

namespace quorvel::production {

namespace {

// Enough for a server or a file that answers at all; short beside the second a stop may take.
constexpr std::chrono::milliseconds kGraceAfterStop{500};

}  // namespace

void StoppableWaits::Stop() {
  Clock::rep none = 0;
  stoppedAt_.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
  stopped_ = true;
}

bool StoppableWaits::GiveUp(Clock::time_point since) {
  if (!stopped_) return false;
  if (cutShort_) return true;
  const Clock::time_point stoppedAt{Clock::duration(stoppedAt_.load())};
  if (Clock::now() < std::max(since, stoppedAt) + kGraceAfterStop) return false;
  cutShort_ = true;
  return true;
}

}  // namespace quorvel::production
