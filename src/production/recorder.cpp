#include "recorder.h"

namespace quorvel::production {

namespace {

constexpr const char* kNoRecords = "no records are kept, so no serial number can be handed out";
constexpr const char* kNoRun = "the run is not in the records";

std::string Waiting(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " result" : " results");
}

}  // namespace

Recorder::Recorder(RecordsStore* store)
    : store_(store), journal_(RecordsJournal::OfStore{store ? store->Description() : ""}) {}

Recorder::Recorder(RecordsStore* store, std::filesystem::path journal)
    : store_(store), journal_(std::move(journal)) {}

Recorder::Recorder(RecordsOpener open, std::string description)
    : open_(std::move(open)), store_(nullptr), journal_(RecordsJournal::OfStore{std::move(description)}) {}

bool Recorder::Recording() const { return Store() != nullptr; }

std::string Recorder::NotOpened() const {
  Store();
  return notOpened_;
}

RecordsStore* Recorder::Store() const {
  std::call_once(tried_, [this] {
    if (!open_) return;
    try {
      opened_ = open_();
      store_ = opened_.get();
      if (stopWaiting_) opened_->StopWaiting();
    } catch (const RecordsError& e) {
      notOpened_ = e.what();
    }
    open_ = nullptr;
  });
  return store_;
}

void Recorder::StopWaiting() {
  // Told before it is looked at, so that a store being opened meanwhile is told once it is.
  stopWaiting_ = true;
  if (RecordsStore* store = store_) store->StopWaiting();
}

// Takes no lock, so it must not overlap another call that uses the store.
void Recorder::Close() {
  if (RecordsStore* store = Store()) store->Close();
}

void Recorder::BeginRun(const RunInfo& run) {
  if (!Store()) return;
  std::lock_guard lock(mutex_);
  // An earlier run's results go in before this run's first, in the order they were shown.
  const std::size_t waiting = journal_.Waiting().entries.size();
  try {
    WriteOutJournal();
  } catch (const RecordsError& e) {
    if (waiting == 0) throw;  // a journal with no result that can be read says itself what it holds
    throw RecordsError(Waiting(waiting) + " of an earlier run " + (waiting == 1 ? "waits" : "wait") + " in " +
                       journal_.Path().string() +
                       " and could not be written first: " + e.what());
  }
  runId_ = Store()->BeginRun(run);
}

std::int64_t Recorder::TakeSerial(std::string_view port, const SerialSequence& sequence) {
  if (!Store()) throw RecordsError(kNoRecords);
  std::lock_guard lock(mutex_);
  if (!runId_) throw RecordsError(kNoRun);
  const std::int64_t runId = *runId_;
  try {
    if (const auto doubt = takeInDoubt_.find(port); doubt != takeInDoubt_.end()) {
      for (const std::int64_t serial : Store()->UnfinishedSerials(runId, port))
        if (!handedOut_.contains(serial)) {
          handedOut_.insert(serial);
          takeInDoubt_.erase(doubt);
          Succeeded();
          return serial;
        }
      takeInDoubt_.erase(doubt);
    }
    const std::int64_t serial = Store()->TakeSerial(runId, port, sequence);
    handedOut_.insert(serial);
    Succeeded();
    return serial;
  } catch (const SerialsUsedUp&) {
    throw;
  } catch (const SerialCounterBehind&) {
    throw;  // the records answered: nothing is in doubt, and waiting mends nothing
  } catch (const RecordsError& e) {
    takeInDoubt_.emplace(port);
    GoOffline(e.what());
    throw;
  }
}

std::optional<std::int64_t> Recorder::NextSerial(const SerialSequence& sequence) {
  if (!Store()) return std::nullopt;
  std::lock_guard lock(mutex_);
  return Store()->NextSerial(sequence);
}

Recorded Recorder::Record(const ChipResult& result, std::string& why) {
  if (!Store()) {
    why = notOpened_.empty() ? "no records are kept" : notOpened_;
    return Recorded::NotRecorded;
  }
  std::lock_guard lock(mutex_);
  if (!runId_) {
    why = kNoRun;
    return Recorded::NotRecorded;
  }
  // While results wait, a later one goes behind them, never ahead.
  if (State().waiting == 0) {
    try {
      Store()->RecordResult(*runId_, result);
      Succeeded();
      return Recorded::Committed;
    } catch (const RecordsError& e) {
      GoOffline(e.what());
    }
  }
  why = State().error;
  try {
    journal_.Append({*runId_, result});
  } catch (const RecordsError& e) {
    why += "; " + std::string(e.what());
    return Recorded::NotRecorded;
  }
  std::lock_guard state(stateMutex_);
  ++state_.waiting;
  return Recorded::Journaled;
}

void Recorder::RenewLease() {
  if (!Store()) return;
  std::lock_guard lock(mutex_);
  if (!runId_ || State().offline) return;
  try {
    Store()->RenewLease(*runId_);
  } catch (const RecordsError&) {
    // Nothing is lost: should the lease run out, a run on another host records this run's
    // numbers as stopped, and this run's results still complete them when they come. The
    // records being away is for the next take or result to find.
  }
}

bool Recorder::Retry() {
  std::lock_guard lock(mutex_);
  if (!State().offline) return true;
  try {
    if (WriteOutJournal() > 0) {
      std::lock_guard state(stateMutex_);
      state_ = {};
      return true;
    }
  } catch (const RecordsError& e) {
    GoOffline(e.what());
    return false;
  }
  // Nothing was waiting: only the next take tells whether the store is back. The records stay
  // offline until it does, and the failures count on, so that the pause between attempts
  // keeps growing while it is away.
  return true;
}

RecordsState Recorder::State() const {
  std::lock_guard lock(stateMutex_);
  return state_;
}

std::size_t Recorder::WriteOutJournal() {
  return journal_.WriteOut([this](const JournalEntry& entry) { Store()->RecordResult(entry.runId, entry.result); });
}

void Recorder::GoOffline(const std::string& error) {
  std::lock_guard lock(stateMutex_);
  state_.offline = true;
  state_.error = error;
  ++state_.failures;
}

// With 2 results waiting, a take that works clears the failures but leaves the records offline;
// Retry has to write those results first.
void Recorder::Succeeded() {
  std::lock_guard lock(stateMutex_);
  state_.failures = 0;
  if (state_.waiting > 0) return;
  state_.offline = false;
  state_.error.clear();
}

}  // namespace quorvel::production
