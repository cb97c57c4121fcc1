#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "records_journal.h"
#include "records_store.h"

namespace quorvel::production {

// Where a chip's result went.
enum class Recorded {
  Committed,    // into the records
  Journaled,    // the records could not take it: it waits in the journal, safe on the disk
  NotRecorded,  // neither: it is in no file at all
};

// Opens a run's records; throws RecordsError when they cannot be had.
using RecordsOpener = std::function<std::unique_ptr<RecordsStore>()>;

// The records as a face shows them: away, and how many results wait for them.
struct RecordsState {
  bool offline = false;
  int waiting = 0;    // results in the journal, not yet in the records
  std::string error;  // why the records are away, when they are
  int failures = 0;   // attempts that failed since the records last took anything
};

// The one writer of a run's records: the run itself, the serial numbers it hands out and
// each chip's result, all through one store. Without a store (none could be had) it records
// nothing and says so in its description. When the store cannot take a result, the result
// waits in the store's journal and the records are offline until Retry has written every
// waiting result; meanwhile no number is handed out. Shared by every unit of a run.
class Recorder {
 public:
  // The journal of `store` in the settings folder.
  explicit Recorder(RecordsStore* store);
  Recorder(RecordsStore* store, std::filesystem::path journal);
  // Opens the records itself as the run begins (in BeginRun, on the records' side), so that no
  // byte to a unit waits for their library, their file or its log. Records that cannot be
  // opened leave the run unrecorded, as if there were none, and NotOpened says why: for records
  // the user did not name, which a run may go without. `description`: where they are.
  Recorder(RecordsOpener open, std::string description);

  // Whether results go to records. A recorder that opens them itself tries to, the first time
  // anything asks (BeginRun, as a rule); a second caller meanwhile waits for that try.
  bool Recording() const;
  // Why the records this recorder was to open could not be; empty when they were.
  std::string NotOpened() const;
  const std::filesystem::path& JournalPath() const { return journal_.Path(); }

  // Writes the results an earlier run left in the journal, then records the run. Throws
  // RecordsError when either cannot be done: the run then has no place in the records, and no
  // number or result can go there.
  void BeginRun(const RunInfo& run);
  // Throws SerialsUsedUp once the sequence has handed out its last number, SerialCounterBehind
  // when its counter was set back behind the numbers recorded, RecordsError when the records
  // cannot hand one out (they are then offline, unless the run is not in them).
  std::int64_t TakeSerial(std::string_view port, const SerialSequence& sequence);
  // The number `sequence` would hand out next, as the records say it without writing anything;
  // nothing when they cannot say. Throws RecordsError.
  std::optional<std::int64_t> NextSerial(const SerialSequence& sequence);
  // `why`: what kept the result out of the records, unless it was committed.
  Recorded Record(const ChipResult& result, std::string& why);

  // The run goes on: its lease on the numbers it took is renewed, unless the records are away.
  void RenewLease();

  // Offline: writes the waiting results in order. True once they are all in and the records
  // may be tried again (they are online again once they have taken something).
  bool Retry();
  RecordsState State() const;

  // From any thread: the run stops. A call of the store under way, or to come, waits for it no
  // longer than half a second (RecordsStore::StopWaiting); what it could not take waits in the
  // journal.
  void StopWaiting();

  // The records' last writes, once no unit uses them any more: RecordsStore::Close of the
  // store it records into. Throws RecordsError.
  void Close();

 private:
  // The store, once it is known whether there is one.
  RecordsStore* Store() const;
  // The journal's results into the store, oldest first; how many. Throws RecordsError.
  std::size_t WriteOutJournal();
  void GoOffline(const std::string& error);
  void Succeeded();

  mutable RecordsOpener open_;  // until the first caller has tried it
  mutable std::once_flag tried_;
  mutable std::unique_ptr<RecordsStore> opened_;
  mutable std::string notOpened_;
  mutable std::atomic<RecordsStore*> store_;
  std::atomic<bool> stopWaiting_{false};
  RecordsJournal journal_;
  std::optional<std::int64_t> runId_;  // once the run is in the records
  // Held through each call of the store, which may wait long on one that is away; the state
  // has its own, so that a face asking for it never waits on the store.
  std::mutex mutex_;
  mutable std::mutex stateMutex_;
  RecordsState state_;
  // A take whose commit failed may still have gone in: the number is then this run's, taken
  // by that port, and given to its next take rather than left as a gap. These were given.
  std::set<std::int64_t> handedOut_;
  std::set<std::string, std::less<>> takeInDoubt_;
};

}  // namespace quorvel::production
