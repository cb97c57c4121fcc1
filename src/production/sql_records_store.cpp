/*
 * Keeps runs, serial numbers and chip results in an SQL database through one SqlConnection,
 * whichever engine is behind it. Opening finds the version of the tables and, for writing,
 * upgrades them in one transaction. BeginRun gives the run id the other writing calls need,
 * TakeSerial stores each number it hands out as a taken chip, and RecordResult fills that row in.
 * A run holds a lease, and each new run stops the numbers of runs whose lease lapsed or whose
 * process is gone.
 */
#include "sql_records_store.h"

#include <limits>
#include <mutex>

#include "lease_holder.h"
#include "record_fields.h"

namespace quorvel::production {

namespace {

// Any number will do, as long as nothing else on the server takes the same advisory lock.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(7315001)";

// NULL, such as MAX(serial) over no rows, counts as 0; text that is not a number makes std::stoll
// throw.
std::int64_t Number(const std::optional<std::string>& value) { return value ? std::stoll(*value) : 0; }
std::string Text(const std::optional<std::string>& value) { return value.value_or(""); }

// Widens the value to SqlParam's 64-bit alternative, so a 16-bit checksum binds like any number;
// an empty optional binds as SQL NULL, not as 0.
template <typename T>
SqlParam Nullable(const std::optional<T>& value) {
  if (value) return static_cast<std::int64_t>(*value);
  return nullptr;
}

// The version of the tables behind `connection`: 0 where there are none.
int StoredVersion(SqlConnection& connection) {
  if (connection.Dialect() == SqlDialect::Sqlite) {
    // SQLite answers 0 for a file where nobody set user_version, so 0 alone does not tell an empty
    // file from older tables; the table names below decide.
    const int version = static_cast<int>(Number(connection.Run("PRAGMA user_version").at(0).at(0)));
    if (version > 0) return version;
    // Version 1 kept no number; its runs table tells it. A file with other tables is someone
    // else's database, and is left alone.
    const auto tables = connection.Run("SELECT name FROM sqlite_master WHERE type = 'table'");
    for (const SqlRow& row : tables)
      if (Text(row.at(0)) == "runs") return 1;
    if (!tables.empty()) throw RecordsError(connection.Description() + ": is not a Quorvel records file");
    return 0;
  }
  // to_regclass gives NULL for a missing table, where selecting from one would be an error, so
  // records_version is read only once it is known to exist. PostgreSQL writes true as "t".
  const SqlRow row = connection.Run("SELECT to_regclass('records_version') IS NOT NULL, "
                                    "to_regclass('runs') IS NOT NULL").at(0);
  if (Text(row.at(0)) == "t") return static_cast<int>(Number(connection.Run("SELECT version FROM records_version").at(0).at(0)));
  return Text(row.at(1)) == "t" ? 1 : 0;
}

// Rolls back at the end of its scope unless Commit succeeded, so a throw in between leaves the
// records as they were. If BeginWrite throws, the object was never made and its destructor does
// not run.
class Transaction {
 public:
  explicit Transaction(SqlConnection& connection) : connection_(connection) { connection_.BeginWrite(); }
  ~Transaction() {
    if (!done_) connection_.Rollback();
  }
  void Commit() {
    connection_.Commit();
    // Set only once the commit has returned: after one that throws, the destructor still rolls
    // back.
    done_ = true;
  }

 private:
  SqlConnection& connection_;
  bool done_ = false;
};

// The public calls that run statements take mutex_ themselves; Renew and StopLapsedNumbers expect
// it to be held, since a std::mutex cannot be locked twice by one thread.
class SqlRecordsStore : public RecordsStore {
 public:
  SqlRecordsStore(std::unique_ptr<SqlConnection> connection, RecordsAccess access)
      : db_(std::move(connection)) {
    // A reader creates and upgrades nothing, so version_ may stay below kRecordsVersion, which
    // ChipRecords allows for. No tables at all is an error here, while a writer would make them.
    if (access == RecordsAccess::ReadOnly) {
      version_ = StoredVersion(*db_);
      if (version_ == 0)
        throw RecordsError(db_->Description() + (db_->Dialect() == SqlDialect::Sqlite
                                                     ? ": is not a Quorvel records file"
                                                     : ": holds no Quorvel records"));
      RefuseNewer();
      return;
    }
    // An SQLite file of this version is only read: opening it waits for no other program's
    // write. (A server's catalogue read here could be stale inside the transaction below, and
    // its opening waits for no writer anyway.)
    if (db_->Dialect() == SqlDialect::Sqlite) {
      version_ = StoredVersion(*db_);
      RefuseNewer();
      if (version_ == kRecordsVersion) return;
    }
    Transaction transaction(*db_);
    // Two programs opening new records at once: the second waits, then finds the tables.
    if (db_->Dialect() == SqlDialect::Postgres) db_->Run(kSchemaLock);
    // Read under the write lock, as another program may have upgraded the tables since the look
    // above. The steps share this transaction, so one that fails leaves the tables at their old
    // version, not between two.
    version_ = StoredVersion(*db_);
    RefuseNewer();
    if (version_ < kRecordsVersion) {
      for (const std::string& step : UpgradeSql(db_->Dialect(), version_)) db_->RunScript(step);
      version_ = kRecordsVersion;
    }
    transaction.Commit();
  }

  std::int64_t BeginRun(const RunInfo& run) override {
    std::lock_guard lock(mutex_);
    const LeaseHolder holder = ThisProcess();
    Transaction transaction(*db_);
    // RETURNING hands back the new id as the insert's one row. The first lease starts in the same
    // statement, so no other program sees this run without one.
    const std::int64_t runId =
        Number(db_->Run("INSERT INTO runs (started_at, host, file_path, file_sha256, file_checksum, "
                        "options, job_name, job_checksum, lot, operator, lease_host, lease_system, lease_pid, "
                        "lease_started, lease_until) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, " + LeaseEnd() + ") RETURNING id",
                        {run.startedAt, run.host, run.filePath, run.fileSha256, Nullable(run.fileChecksum),
                         run.options, run.jobName, run.jobChecksum, run.lot, run.operatorName, holder.host,
                         holder.system, Nullable(holder.pid), holder.started})
                   .at(0)
                   .at(0));
    StopLapsedNumbers(runId);
    transaction.Commit();
    // Noted only after the commit, so Close does not look for a run that was rolled back.
    begun_.push_back(runId);
    return runId;
  }

  void RenewLease(std::int64_t runId) override {
    std::lock_guard lock(mutex_);
    Renew(runId);
  }

  std::int64_t TakeSerial(std::int64_t runId, std::string_view port, const SerialSequence& sequence) override {
    // A step of at least 1 makes the numbers rise, and keeps the subtraction in the overflow check
    // below within range.
    if (sequence.step < 1 || sequence.start < 0)
      throw RecordsError("serial numbers of sequence " + sequence.name + ": the start must be 0 or more and the step 1 or more");
    std::lock_guard lock(mutex_);
    Transaction transaction(*db_);
    // The start counts only the first time: a sequence whose counter stands at 57 goes on at 57,
    // whatever start is given. The row read next therefore exists.
    db_->Run("INSERT INTO serial_sequences (name, next) VALUES (?, ?) ON CONFLICT (name) DO NOTHING",
             {sequence.name, sequence.start});
    // FOR UPDATE keeps the row from other PostgreSQL transactions until this one ends. SQLite has
    // no such clause, and there the write lock taken at the start does the same.
    const auto next = db_->Run(db_->Dialect() == SqlDialect::Postgres
                                   ? "SELECT next FROM serial_sequences WHERE name = ? FOR UPDATE"
                                   : "SELECT next FROM serial_sequences WHERE name = ?",
                               {sequence.name}).at(0).at(0);
    if (!next) {
      // It went to the largest number there is.
      throw SerialsUsedUp(sequence.name, Number(db_->Run("SELECT MAX(serial) FROM chips WHERE sequence = ?",
                                                          {sequence.name}).at(0).at(0)));
    }
    const std::int64_t serial = std::stoll(*next);
    // The last number itself is still given: with last 500, serial 500 passes and 501 throws.
    if (sequence.last && serial > *sequence.last) throw SerialsUsedUp(sequence.name, *sequence.last);
    // A counter behind the chips would give numbers twice. With the counter at 100 and a chip
    // recorded at 120, this throws with both numbers and does not skip ahead.
    if (const auto taken = db_->Run("SELECT MAX(serial) FROM chips WHERE sequence = ? AND serial >= ?",
                                    {sequence.name, serial}).at(0).at(0))
      throw SerialCounterBehind(sequence.name, serial, std::stoll(*taken));
    // Tests whether serial + step would overflow, without computing it. With step 10, serial
    // 9223372036854775797 still has a successor; from 9223372036854775798 on the counter becomes
    // NULL, which the next call reports as used up.
    const bool lastThereIs = serial > std::numeric_limits<std::int64_t>::max() - sequence.step;
    db_->Run("UPDATE serial_sequences SET next = ? WHERE name = ?",
             {lastThereIs ? SqlParam(nullptr) : SqlParam(serial + sequence.step), sequence.name});
    // Committed together with the counter, so a number that was handed out has its row even if the
    // program dies right after; the taken state is how a later run finds it.
    db_->Run("INSERT INTO chips (run_id, time, port, chip, sequence, serial, state, kind, message, seconds) "
             "VALUES (?, ?, ?, '', ?, ?, ?, '', '', 0)",
             {runId, UtcNow(), std::string(port), sequence.name, serial,
              std::string(StateName(ChipResultState::Taken))});
    Renew(runId);
    transaction.Commit();
    return serial;
  }

  // Only looks: another program may take this number first, and the sequence's last is not
  // applied. An unknown sequence answers with its start, a used-up counter with nothing.
  std::optional<std::int64_t> NextSerial(const SerialSequence& sequence) override {
    std::lock_guard lock(mutex_);
    const auto rows = db_->Run("SELECT next FROM serial_sequences WHERE name = ?", {sequence.name});
    if (rows.empty()) return sequence.start;
    const auto& next = rows.at(0).at(0);
    if (!next) return std::nullopt;
    return std::stoll(*next);
  }

  // The numbers this run took for the port that still have no result, lowest first; RecordResult
  // removes one from this list by giving its row another state.
  std::vector<std::int64_t> UnfinishedSerials(std::int64_t runId, std::string_view port) override {
    std::lock_guard lock(mutex_);
    std::vector<std::int64_t> serials;
    for (const SqlRow& row : db_->Run("SELECT serial FROM chips WHERE run_id = ? AND port = ? AND state = ? "
                                      "AND serial IS NOT NULL ORDER BY serial",
                                      {runId, std::string(port), std::string(StateName(ChipResultState::Taken))}))
      serials.push_back(Number(row.at(0)));
    return serials;
  }

  void RecordResult(std::int64_t runId, const ChipResult& r) override {
    std::lock_guard lock(mutex_);
    const std::string state(StateName(r.state)), kind(OutcomeKindName(r.kind));
    if (r.serial) {
      std::int64_t changed = 0;
      // The state is not part of the condition, so a result sent again overwrites the row, and a
      // late one replaces the stopped result another run gave it.
      db_->Run("UPDATE chips SET time = ?, port = ?, chip = ?, state = ?, kind = ?, message = ?, "
               "chip_checksum = ?, seconds = ? WHERE serial = ? AND run_id = ?",
               {r.time, r.port, r.chip, state, kind, r.message, Nullable(r.chipChecksum), r.seconds,
                *r.serial, runId},
               &changed);
      if (changed == 1) return;
      throw RecordsError(db_->Description() + ": serial number " + std::to_string(*r.serial) +
                         " was not taken by this run");
    }
    // A chip without a number has no row waiting for it. An insert that meets a unique constraint
    // is passed over silently, not reported.
    db_->Run("INSERT INTO chips (run_id, time, port, chip, serial, state, kind, message, chip_checksum, "
             "seconds) VALUES (?, ?, ?, ?, NULL, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING",
             {runId, r.time, r.port, r.chip, state, kind, r.message, Nullable(r.chipChecksum), r.seconds});
  }

  std::vector<ChipRecord> ChipRecords(const RecordsFilter& filter) override {
    std::lock_guard lock(mutex_);
    // Records of version 1 are read as they stand (a report does not upgrade them): their
    // runs had no job, and their numbers all came from the one counter.
    const bool first = version_ == 1;
    // Both forms give the same 19 columns in the same order, as the loop reads them by position.
    // An empty filter value matches everything. For version 1 the last three tests look only at
    // the parameters, so asking for a job, lot or operator finds nothing there.
    const std::string sql =
        std::string("SELECT r.id, r.started_at, r.host, r.file_path, r.file_sha256, ") +
        (first ? "'', '', '', '', CASE WHEN c.serial IS NULL THEN NULL ELSE 'default' END, "
               : "r.job_name, r.job_checksum, r.lot, r.operator, c.sequence, ") +
        "c.time, c.port, c.chip, c.serial, c.state, c.kind, c.message, c.chip_checksum, c.seconds "
        "FROM chips c JOIN runs r ON r.id = c.run_id "
        "WHERE (?1 = '' OR c.time >= ?1) AND ((?2 = '' AND ?3 = '') OR r.file_path = ?2 OR "
        "r.file_sha256 = ?3)" +
        (first ? " AND ?4 = '' AND ?5 = '' AND ?6 = ''"
               : " AND (?4 = '' OR r.job_checksum = ?4) AND (?5 = '' OR r.lot = ?5) AND "
                 "(?6 = '' OR r.operator = ?6)") +
        " ORDER BY c.time, c.id";
    std::vector<ChipRecord> records;
    for (const SqlRow& row : db_->Run(sql, {filter.since, filter.filePath, filter.fileSha256,
                                            filter.jobChecksum, filter.lot, filter.operatorName})) {
      ChipRecord record;
      record.runId = Number(row[0]);
      record.runStartedAt = Text(row[1]);
      record.host = Text(row[2]);
      record.filePath = Text(row[3]);
      record.fileSha256 = Text(row[4]);
      record.jobName = Text(row[5]);
      record.jobChecksum = Text(row[6]);
      record.lot = Text(row[7]);
      record.operatorName = Text(row[8]);
      ChipResult& r = record.result;
      r.sequence = Text(row[9]);
      r.time = Text(row[10]);
      r.port = Text(row[11]);
      r.chip = Text(row[12]);
      if (row[13]) r.serial = std::stoll(*row[13]);
      // A state or kind this program has no name for does not stop the report: it reads as Failed
      // or Chip.
      r.state = StateFromName(Text(row[14])).value_or(ChipResultState::Failed);
      r.kind = OutcomeKindFromName(Text(row[15])).value_or(OutcomeKind::Chip);
      r.message = Text(row[16]);
      if (row[17]) r.chipChecksum = static_cast<std::uint16_t>(std::stoi(*row[17]));
      r.seconds = row[18] ? std::stod(*row[18]) : 0;
      records.push_back(std::move(record));
    }
    return records;
  }

  std::string Description() const override { return db_->Description(); }

  void Close() override {
    std::lock_guard lock(mutex_);
    // A lease left behind (a disk that fails here) ends with this process, or runs out.
    for (const std::int64_t runId : begun_) {
      try {
        // Without its process id the run no longer appears held by this process, which may live on
        // after closing, and the lease ends now by the records' clock.
        db_->Run("UPDATE runs SET lease_pid = NULL, lease_until = " + std::string(RecordsClock(db_->Dialect())) +
                     " WHERE id = ?",
                 {runId});
      } catch (const RecordsError&) {
        // One failure ends the releasing, but the connection is still closed below, and its own
        // error reaches the caller.
        break;
      }
    }
    db_->Close();
  }

  // Without the lock: the call it cuts short holds it.
  void StopWaiting() override { db_->StopWaiting(); }

 private:
  // SQL text, not a time: the engine works it out as the statement runs, so a lease is set and
  // tested by the same clock.
  std::string LeaseEnd() const {
    return "(" + std::string(RecordsClock(db_->Dialect())) + " + " + std::to_string(kLeaseSeconds) + ")";
  }

  // The numbers other runs took and will never give a result: their process is gone from this
  // host, or their lease ran out. Each becomes a stopped chip, its number kept from any other.
  // A run held by a process alive on this host keeps its numbers, whatever its lease's time.
  void StopLapsedNumbers(std::int64_t runId) {
    const std::string clock(RecordsClock(db_->Dialect()));
    const std::string taken(StateName(ChipResultState::Taken));
    // The state as a literal, not a parameter, so that the index of taken rows serves.
    const auto held = db_->Run(
        "SELECT r.id, r.lease_host, r.lease_system, r.lease_pid, r.lease_started, r.lease_until, "
        "COALESCE(r.lease_host, r.host) FROM runs r WHERE r.id IN (SELECT run_id FROM chips WHERE state = '" +
            taken + "') AND r.id <> ? AND r.lease_until IS NOT NULL",
        {runId});
    // The new run is left out by its id, and so are runs without a lease.
    for (const SqlRow& row : held) {
      LeaseHolder holder{Text(row[1]), Text(row[2]), std::nullopt, Text(row[4])};
      if (row[3]) holder.pid = std::stoll(*row[3]);
      const HolderState state = StateOf(holder);
      if (state == HolderState::Alive) continue;
      const std::string host = Text(row[6]);
      std::string sql = "UPDATE chips SET state = ?, kind = ?, message = ? WHERE run_id = ? AND state = ?";
      std::string message;
      if (state == HolderState::Gone) {
        message = "No result: the process that took the number (" + std::to_string(*holder.pid) + " on " + host +
                  ") ended without one";
      } else {
        // The message is made before it is known whether the lease has run out; if it has not, the
        // update matches no row and the text goes unused.
        message = "No result: the run that took the number (" +
                  (holder.pid ? "process " + std::to_string(*holder.pid) + " on " : std::string("on ")) + host +
                  ") held it until " + UtcTime(Number(row[5]));
        // By the records' clock in the statement itself: a lease another host has just renewed
        // is kept.
        sql += " AND (SELECT lease_until FROM runs WHERE id = ?4) <= " + clock;
      }
      // Only rows still in the taken state change, so results already recorded stay. The ?4 in the
      // added condition is the run id bound here, so the order of these parameters matters.
      db_->Run(sql, {std::string(StateName(ChipResultState::Stopped)), std::string(OutcomeKindName(OutcomeKind::Link)),
                     message, Number(row[0]), taken});
    }
  }

  // Counts the lease from now, not from its old end. An unknown run id changes nothing and raises
  // no error.
  void Renew(std::int64_t runId) {
    db_->Run("UPDATE runs SET lease_until = " + LeaseEnd() + " WHERE id = ?", {runId});
  }

  // Older versions pass, as the caller either upgrades them or reads them as they stand. Within
  // the opening transaction the throw also rolls it back.
  void RefuseNewer() const {
    if (version_ <= kRecordsVersion) return;
    throw RecordsError(db_->Description() + ": the records are of version " + std::to_string(version_) +
                       ", newer than this Quorvel knows (version " + std::to_string(kRecordsVersion) +
                       "); use a newer Quorvel");
  }

  std::unique_ptr<SqlConnection> db_;
  int version_ = 0;
  std::vector<std::int64_t> begun_;  // the runs whose lease this store holds
  // Held through a whole transaction, so that another thread's statement on the shared connection
  // cannot fall inside it.
  std::mutex mutex_;
};

}  // namespace

// The store takes over the connection; if opening throws, the connection is destroyed with it.
std::unique_ptr<RecordsStore> OpenSqlRecords(std::unique_ptr<SqlConnection> connection, RecordsAccess access) {
  return std::make_unique<SqlRecordsStore>(std::move(connection), access);
}

}  // namespace quorvel::production
