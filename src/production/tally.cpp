/*
 * Sorts each chip result into at most one counter, so that tallies can be summed field by field
 * and the yield derived from them.
 */
#include "tally.h"

namespace quorvel::production {

bool IsRefusal(ChipResultState state, OutcomeKind kind) {
  return state == ChipResultState::Failed && kind == OutcomeKind::File;
}

void Tally::Add(ChipResultState state, OutcomeKind kind) {
  switch (state) {
    case ChipResultState::Passed: ++passed; break;
    // A refusal raises refused instead of failed, which keeps it out of Decided() and so out of
    // the yield.
    case ChipResultState::Failed: ++(IsRefusal(state, kind) ? refused : failed); break;
    case ChipResultState::Stopped: ++stopped; break;
    case ChipResultState::Taken: break;
  }
}

void Tally::AddNotRecorded(ChipResultState state) {
  if (state == ChipResultState::Passed) {
    ++passedNotRecorded;
  } else if (state != ChipResultState::Taken) {
    ++failedNotRecorded;
  }
}

void Tally::Add(const Tally& other) {
  passed += other.passed;
  failed += other.failed;
  stopped += other.stopped;
  refused += other.refused;
  passedNotRecorded += other.passedNotRecorded;
  failedNotRecorded += other.failedNotRecorded;
}

std::optional<double> Tally::Yield() const {
  if (Decided() == 0) return std::nullopt;
  // The cast comes before the division: 3 passed and 1 failed give 0.75, where integers would give
  // 0.
  return static_cast<double>(passed) / Decided();
}

}  // namespace quorvel::production
