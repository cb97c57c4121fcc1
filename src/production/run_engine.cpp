#include "run_engine.h"

#include <future>
#include <limits>
#include <thread>

#include "common/device_table.h"
#include "common/system_texts.h"
#include "lease_holder.h"
#include "record_fields.h"
#include "run_unit.h"

namespace quorvel::production {

namespace {

// The pause between attempts to reach records that are away: it doubles from the first to
// the longest while they stay away.
constexpr std::chrono::milliseconds kFirstRecordsPause{250};
constexpr std::chrono::milliseconds kLongestRecordsPause{8000};

}  // namespace

Tally RunSummary::Total() const {
  Tally total;
  for (const UnitTally& unit : units) total.Add(unit.tally);
  return total;
}

RunEngine::RunEngine(RunRequest request, Recorder& recorder, RunObserver& observer)
    : request_(std::move(request)), recorder_(recorder), observer_(observer) {
  // A number the format cannot hold is no number for a chip: the sequence ends for this run at
  // the last one it holds, as at a sequence's own last, so that no chip is erased for it.
  if (request_.stamp && request_.sequence.start >= 0 &&
      static_cast<std::uint64_t>(request_.sequence.start) <= request_.stamp->format.Largest()) {
    SerialSequence& sequence = request_.sequence;
    const auto fits = static_cast<std::int64_t>(LastSerialThatFits(
        request_.stamp->format, static_cast<std::uint64_t>(sequence.start), static_cast<std::uint64_t>(sequence.step)));
    if (!sequence.last || *sequence.last > fits) sequence.last = fits;
  }
}

std::optional<Message> RunEngine::RefusalOf(int deviceIndex) const {
  const auto entry = DeviceForIndex(deviceIndex);
  if (!entry) return std::nullopt;
  const std::string found(entry->name);
  const RunImage& image = *request_.image;
  if (request_.imageMustFit && image.Loaded() && image.load.dataRecords > entry->blocks)
    return Message{image.path + " holds " + std::to_string(image.load.dataRecords) +
                       " blocks of data, but the " + found + " has only " +
                       std::to_string(entry->blocks) + ": nothing was erased",
                   std::string(texts::kErrorCaption), OutcomeKind::File};
  return std::nullopt;
}

void RunEngine::RecordRun() {
  const RunImage& image = *request_.image;
  RunInfo run;
  run.startedAt = UtcNow();
  run.host = HostName();
  run.filePath = AbsolutePath(image.path);
  run.fileSha256 = image.Sha256();  // here, on the records' side: the digest delays no byte
  if (image.Loaded()) run.fileChecksum = image.FileChecksum();
  run.options = request_.options;
  run.jobName = request_.jobName;
  run.jobChecksum = request_.jobChecksum;
  run.lot = request_.lot;
  run.operatorName = request_.operatorName;
  try {
    recorder_.BeginRun(run);
  } catch (const RecordsError& e) {
    {
      std::lock_guard lock(mutex_);
      runNotRecorded_ = e.what();
    }
    wake_.notify_all();  // no unit starts a chip, and a chip at its gate is not written
  }
}

std::string RunEngine::AwaitRun() {
  runRecorded_.wait();
  std::lock_guard lock(mutex_);
  return runNotRecorded_;
}

RunSummary RunEngine::Run() {
  const auto start = Clock::now();
  // Where the sequence stands is only read, as cheaply as the records were opened, so that a
  // chip past its last number is refused before anything is sent to it. A read that fails
  // leaves it to the takes.
  if (request_.stamp && request_.sequence.last) {
    try {
      nextSerial_ = recorder_.NextSerial(request_.sequence);
    } catch (const RecordsError&) {
      nextSerial_.reset();
    }
  }
  // The run's row is committed beside the units' first exchanges, not before them: the units
  // start first, and the records' thread after them.
  std::promise<void> recorded;
  runRecorded_ = recorded.get_future().share();
  std::vector<std::unique_ptr<Unit>> units;
  std::vector<Tally> tallies(request_.units.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < request_.units.size(); ++i) {
    units.push_back(std::make_unique<Unit>(*this, static_cast<int>(i)));
    // The thread gets its unit, not a place in `units`, which the next push may move.
    threads.emplace_back(
        [&tallies, unit = units.back().get(), i] { tallies[i] = unit->GuardedLoop(); });
  }
  std::thread recording([this, &recorded] {
    try {
      RecordRun();
      recorded.set_value();
    } catch (...) {
      recorded.set_exception(std::current_exception());  // the units go on as they would
    }
  });
  std::thread records([this] { WatchRecords(); });
  for (auto& thread : threads) thread.join();
  {
    std::lock_guard lock(mutex_);
    unitsEnded_ = true;
  }
  wake_.notify_all();
  records.join();
  recording.join();
  // A last attempt, so that a run whose count was reached while the records were away ends
  // with its results in them when they are back by now.
  recorder_.Retry();
  RunSummary summary;
  const RecordsState after = recorder_.State();
  summary.resultsWaiting = after.waiting;
  if (after.offline) summary.recordsOffline = after.error;
  summary.journal = recorder_.JournalPath().string();
  for (std::size_t i = 0; i < request_.units.size(); ++i)
    summary.units.push_back({request_.units[i].port, tallies[i], units[i]->HeldBack()});
  summary.seconds = SecondsSince(start);
  std::lock_guard lock(mutex_);
  summary.recordsError = recordsError_;
  summary.serialsUsedUp = serialsUsedUp_;
  summary.runNotRecorded = runNotRecorded_;
  return summary;
}

void RunEngine::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // A chip in progress ends at once even while the records keep it waiting: its result then
  // waits in the journal.
  recorder_.StopWaiting();
  wake_.notify_all();
}

bool RunEngine::Ending() const {
  return !recordsError_.empty() || !serialsUsedUp_.empty() || !runNotRecorded_.empty();
}

bool RunEngine::ClaimChip() {
  std::lock_guard lock(mutex_);
  if (stopping_ || Ending()) return false;
  if (request_.count > 0 && claimed_ >= request_.count) return false;
  ++claimed_;
  return true;
}

bool RunEngine::Exhausted() {
  std::lock_guard lock(mutex_);
  return Ending() || (request_.count > 0 && claimed_ >= request_.count);
}

bool RunEngine::Pause() {
  std::unique_lock lock(mutex_);
  wake_.wait_for(lock, request_.pollInterval, [this] { return stopping_.load() || Ending(); });
  return !stopping_ && !Ending();
}

void RunEngine::FailRecords(const std::string& error) {
  {
    std::lock_guard lock(mutex_);
    if (recordsError_.empty()) recordsError_ = error;
  }
  // The chips in progress end as they would; no unit starts another.
  wake_.notify_all();
}

void RunEngine::RecordsAway() {
  {
    std::lock_guard lock(mutex_);
    recordsOffline_ = true;
  }
  wake_.notify_all();
}

bool RunEngine::RecordsOffline() {
  std::lock_guard lock(mutex_);
  return recordsOffline_;
}

bool RunEngine::WaitForRecords() {
  std::unique_lock lock(mutex_);
  const auto done = [this] { return stopping_.load() || !recordsOffline_ || !recordsError_.empty() || !runNotRecorded_.empty(); };
  wake_.wait_for(lock, request_.pollInterval, done);
  return !stopping_ && recordsError_.empty() && runNotRecorded_.empty();
}

void RunEngine::WatchRecords() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // While the units go on, the run renews its lease on the numbers it took.
    if (!wake_.wait_for(lock, kLeaseRenewal, [this] { return unitsEnded_ || recordsOffline_; })) {
      lock.unlock();
      recorder_.RenewLease();
      lock.lock();
      continue;
    }
    if (unitsEnded_) return;
    const int failures = std::min(recorder_.State().failures, 6);
    const auto pause = std::min(kLongestRecordsPause, kFirstRecordsPause * (1 << std::max(failures - 1, 0)));
    wake_.wait_for(lock, pause, [this] { return unitsEnded_; });
    if (unitsEnded_) return;
    lock.unlock();
    const bool tryAgain = recorder_.Retry();
    lock.lock();
    if (tryAgain) {
      recordsOffline_ = false;
      wake_.notify_all();
    }
  }
}

std::string RunEngine::ClaimNumber() {
  std::lock_guard lock(mutex_);
  const SerialSequence& sequence = request_.sequence;
  if (!nextSerial_ || !sequence.last) return {};
  if (*nextSerial_ > *sequence.last) return SerialsUsedUp(sequence.name, *sequence.last).what();
  if (*nextSerial_ > std::numeric_limits<std::int64_t>::max() - sequence.step) {
    nextSerial_.reset();  // the take tells
  } else {
    *nextSerial_ += sequence.step;
  }
  return {};
}

void RunEngine::NumberTaken(std::int64_t serial) {
  std::lock_guard lock(mutex_);
  const std::int64_t step = request_.sequence.step;
  // Another station on the same records may have taken numbers meanwhile.
  if (nextSerial_ && serial <= std::numeric_limits<std::int64_t>::max() - step && serial + step > *nextSerial_)
    *nextSerial_ = serial + step;
}

void RunEngine::UseUpSerials(const std::string& why) {
  {
    std::lock_guard lock(mutex_);
    if (serialsUsedUp_.empty()) serialsUsedUp_ = why;
  }
  wake_.notify_all();
}

}  // namespace quorvel::production
