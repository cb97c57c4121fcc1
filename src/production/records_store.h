#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/outcome.h"
#include "records_location.h"

namespace quorvel::production {

// What a store says when it cannot do its job: the database cannot be opened, read or
// written. The text is fit for the user and never holds a password.
class RecordsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A sequence that has handed out its last number: no chip may take one from it. The records
// themselves are fine.
class SerialsUsedUp : public RecordsError {
 public:
  SerialsUsedUp(const std::string& sequence, std::int64_t last)
      : RecordsError("serial numbers of sequence " + sequence + " used up at " + std::to_string(last)),
        sequence(sequence),
        last(last) {}
  std::string sequence;
  std::int64_t last;
};

// A sequence whose counter was set back behind the numbers the records hold for its chips:
// the next take could hand out a number a chip already has. None is handed out until the
// counter stands past them again; the records must be mended, not waited for.
class SerialCounterBehind : public RecordsError {
 public:
  SerialCounterBehind(const std::string& sequence, std::int64_t next, std::int64_t largestRecorded)
      : RecordsError("serial numbers of sequence " + sequence + ": the records' counter stands at " +
                     std::to_string(next) + ", behind the numbers already recorded for chips (up to " +
                     std::to_string(largestRecorded) + "); it was set back, and no number is handed out "
                     "until it stands past " + std::to_string(largestRecorded)) {}
};

// One run of the program over one HEX file: what was programmed and how.
struct RunInfo {
  std::string startedAt;  // UTC, "2026-12-22T06:14:43Z"
  std::string host;
  std::string filePath;   // absolute
  std::string fileSha256;  // lower-case hex; empty when the file could not be read
  std::optional<std::uint16_t> fileChecksum;  // the file's checksum record, once it loaded
  std::string options;    // the settings that shape the result, as the user would write them
  std::string jobName;      // the job it ran, empty without one
  std::string jobChecksum;  // that job's checksum
  std::string lot;          // the lot or work order the operator gave
  std::string operatorName;
};

// Where a run's serial numbers come from: number k of sequence `name` is start + k * step,
// up to `last` when there is one. Sequences are kept by name in the records, so two jobs of
// one product share theirs and two products never share numbers. The start and step of the
// first take make the sequence; later takes continue it from where it stands.
struct SerialSequence {
  std::string name = "default";
  std::int64_t start = 1;
  std::int64_t step = 1;
  std::optional<std::int64_t> last;
};

// How a chip's record ends. A taken row is a serial number handed out whose chip has no
// result yet. Its run holds it by a lease; once the run is gone without a result for it (the
// program ended hard between taking and programming), a later run records it as stopped.
enum class ChipResultState { Taken, Passed, Failed, Stopped };

std::string_view StateName(ChipResultState state);  // "taken", "passed", "failed", "stopped"
std::optional<ChipResultState> StateFromName(std::string_view name);

// An outcome kind as the records keep it: "success", "chip", "file", "link", "usage".
std::string_view OutcomeKindName(OutcomeKind kind);
std::optional<OutcomeKind> OutcomeKindFromName(std::string_view name);

// One unit result: a chip programmed (or not) on a port.
struct ChipResult {
  std::string time;  // UTC, when the result ended
  std::string port;
  std::string chip;  // empty when none was identified
  std::optional<std::int64_t> serial;
  std::string sequence;  // the serial number's sequence, as the records give it back
  ChipResultState state = ChipResultState::Failed;
  OutcomeKind kind = OutcomeKind::Chip;  // of the message; kept by its name (OutcomeKindName)
  std::string message;  // what the user was shown, errors first
  std::optional<std::uint16_t> chipChecksum;
  double seconds = 0;
};

// A chip's record as the report reads it, with the run it belongs to.
struct ChipRecord {
  std::int64_t runId = 0;
  std::string runStartedAt;
  std::string host;
  std::string filePath;
  std::string fileSha256;
  std::string jobName;
  std::string jobChecksum;
  std::string lot;
  std::string operatorName;
  ChipResult result;
};

// Which records a report covers. Empty fields do not filter.
struct RecordsFilter {
  std::string since;       // UTC time or date prefix, compared as text: "2026-12-22"
  std::string filePath;    // runs of this file path ...
  std::string fileSha256;  // ... or of a file with these contents
  std::string jobChecksum;  // runs of this job
  std::string lot;
  std::string operatorName;
};

// Where the production records live. Every call commits before it returns, so a crash loses
// at most the chip in progress. A store is shared by all units of a run: calls may come from
// several threads at once. Failures throw RecordsError.
class RecordsStore {
 public:
  virtual ~RecordsStore() = default;

  // Records a new run and returns its id. The run holds a lease on the numbers it takes, held
  // by this process (lease_holder.h). Then the numbers of earlier runs whose lease is lapsed
  // (their process is gone from this host, or their time ran out) become stopped chips; a
  // live run's numbers are left as they are.
  virtual std::int64_t BeginRun(const RunInfo& run) = 0;

  // The run goes on: its lease is good for kLeaseSeconds from now. Each take renews it too.
  virtual void RenewLease(std::int64_t runId) = 0;

  // Hands out the next serial number of `sequence`, recorded at once as taken by `port` in
  // `runId`, so that no other run or process ever gets it again, even when this one dies
  // before the chip is programmed. Throws SerialsUsedUp past the sequence's last number, and
  // SerialCounterBehind when the counter stands behind a number recorded for a chip.
  virtual std::int64_t TakeSerial(std::int64_t runId, std::string_view port,
                                  const SerialSequence& sequence) = 0;

  // The number `sequence` would hand out next, only read: its start while it has handed out
  // none; nothing once it has handed out the largest number there is.
  virtual std::optional<std::int64_t> NextSerial(const SerialSequence& sequence) = 0;

  // The numbers `port` took in `runId` that have no result yet, lowest first: where a take
  // whose commit failed may have gone in after all.
  virtual std::vector<std::int64_t> UnfinishedSerials(std::int64_t runId, std::string_view port) = 0;

  // Records a unit's result. A result with a serial number completes the row of that number
  // its run took, even one a later run has meanwhile recorded as stopped; one without gets a
  // row of its own. Writing the same result again changes
  // nothing, so a result may be written once more when it is not known whether it went in.
  virtual void RecordResult(std::int64_t runId, const ChipResult& result) = 0;

  // Every chip record the filter lets through, oldest first.
  virtual std::vector<ChipRecord> ChipRecords(const RecordsFilter& filter) = 0;

  // The store as it may be shown: a file path, or a server address without its password.
  virtual std::string Description() const = 0;

  // Closes the store at the end of a run, when no call is under way any more; no call may
  // follow. Its runs' leases end: a number still taken is a later run's to record as stopped. Throws RecordsError when its last writes fail (the disk), though every result
  // committed before stays committed. Destroying an open store closes it silently.
  virtual void Close() = 0;

  // From any thread, while a call may be under way: the run stops. A call that waits for its
  // database (a lock another program holds, a server that does not answer) gives up within
  // half a second, and the records are then away as they would be after a failure. A store
  // that never waits has nothing to cut short.
  virtual void StopWaiting() {}
};

// How a store is opened: to record a line's results, or only to read them (a report), which
// writes nothing at all: no file, no tables, no upgrade, no change of journal mode.
enum class RecordsAccess { ReadWrite, ReadOnly };

// Opens the store `target` names: a PostgreSQL address (IsPostgresAddress: a URI, or libpq's
// key=value settings), else an SQLite file path; empty means the settings folder's file for
// `purpose` (production.db, or simulation.db for simulated units).
// Makes the tables when there are none and brings older ones up to date; refuses records of a
// newer version than this program knows. Read only, records that are not there or not ours
// are an error.
std::unique_ptr<RecordsStore> OpenRecordsStore(const std::string& target,
                                               RecordsAccess access = RecordsAccess::ReadWrite,
                                               RecordsFor purpose = RecordsFor::Production);

}  // namespace quorvel::production
