#include "sqlite_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "records_location.h"
#include "records_schema.h"

namespace quorvel::production {

namespace {

constexpr int kBusyTimeoutMillis = 15000;
constexpr int kBusyRetryMillis = 5;

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK)
      throw RecordsError(std::string("the records database: ") + sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, std::string_view text) {
    Check(sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                            SQLITE_TRANSIENT));
    return *this;
  }
  Statement& Bind(int index, std::int64_t value) {
    Check(sqlite3_bind_int64(statement_, index, value));
    return *this;
  }
  Statement& Bind(int index, double value) {
    Check(sqlite3_bind_double(statement_, index, value));
    return *this;
  }
  template <typename T>
  Statement& Bind(int index, const std::optional<T>& value) {
    if (value) return Bind(index, static_cast<std::int64_t>(*value));
    Check(sqlite3_bind_null(statement_, index));
    return *this;
  }

  // True while there is a row to read.
  bool Step() {
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw RecordsError(std::string("the records database: ") + sqlite3_errmsg(db_));
  }
  void Run() {
    while (Step()) {
    }
  }

  std::int64_t Int(int column) const { return sqlite3_column_int64(statement_, column); }
  double Real(int column) const { return sqlite3_column_double(statement_, column); }
  bool IsNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
  std::string Text(int column) const {
    const auto* text = sqlite3_column_text(statement_, column);
    return text ? reinterpret_cast<const char*>(text) : "";
  }

 private:
  void Check(int rc) {
    if (rc != SQLITE_OK) throw RecordsError(std::string("the records database: ") + sqlite3_errmsg(db_));
  }
  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
};

class SqliteStore : public RecordsStore {
 public:
  explicit SqliteStore(const std::filesystem::path& file) : file_(file) {
    CheckDatabaseFile(file);
    // Made by us, for us alone, and never through a link planted in its place.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw RecordsError(file.string() + ": " + std::strerror(errno));
    struct stat info{};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    if (!regular) throw RecordsError(file.string() + ": is not a regular file");
    const int rc = sqlite3_open_v2(file.c_str(), &db_,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (rc != SQLITE_OK) {
      const std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
      sqlite3_close(db_);
      throw RecordsError(file.string() + ": " + why);
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMillis);
    try {
      // Two programs opening a new file at once race for the switch to WAL, and SQLite
      // answers the loser "locked" without waiting; it waits here instead.
      ExecuteWhileBusy("PRAGMA journal_mode = WAL");
      // A committed result survives a power loss too, not only a crash of the program.
      Execute("PRAGMA synchronous = FULL");
      Execute("PRAGMA foreign_keys = ON");
      // Taken as a writer from the start, so a second program creating it waits its turn.
      Execute("BEGIN IMMEDIATE");
      Execute(SchemaSql(SqlDialect::Sqlite).c_str());
      Execute("COMMIT");
    } catch (const RecordsError& e) {
      sqlite3_close(db_);
      throw RecordsError(file.string() + ": " + e.what());
    }
  }
  ~SqliteStore() override { sqlite3_close(db_); }

  std::int64_t BeginRun(const RunInfo& run) override {
    std::lock_guard lock(mutex_);
    Statement insert(db_,
                     "INSERT INTO runs (started_at, host, file_path, file_sha256, file_checksum, "
                     "options) VALUES (?, ?, ?, ?, ?, ?)");
    insert.Bind(1, run.startedAt).Bind(2, run.host).Bind(3, run.filePath).Bind(4, run.fileSha256);
    insert.Bind(5, run.fileChecksum).Bind(6, run.options).Run();
    return sqlite3_last_insert_rowid(db_);
  }

  std::int64_t TakeSerial(std::int64_t runId, std::string_view port,
                          std::int64_t firstNumber) override {
    std::lock_guard lock(mutex_);
    // The write lock from the start, so two processes never read the same counter.
    Execute("BEGIN IMMEDIATE");
    try {
      Statement(db_, "INSERT INTO serial_counter (only, next) VALUES (1, ?) "
                     "ON CONFLICT (only) DO NOTHING")
          .Bind(1, firstNumber)
          .Run();
      Statement take(db_, "UPDATE serial_counter SET next = next + 1 WHERE only = 1 "
                          "RETURNING next - 1");
      if (!take.Step()) throw RecordsError("the records database: the serial counter is missing");
      const std::int64_t serial = take.Int(0);
      take.Run();
      Statement(db_, "INSERT INTO chips (run_id, time, port, chip, serial, state, kind, message, "
                     "seconds) VALUES (?, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), ?, '', ?, ?, '', '', 0)")
          .Bind(1, runId)
          .Bind(2, port)
          .Bind(3, serial)
          .Bind(4, StateName(ChipResultState::Taken))
          .Run();
      Execute("COMMIT");
      return serial;
    } catch (...) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }

  void RecordResult(std::int64_t runId, const ChipResult& result) override {
    std::lock_guard lock(mutex_);
    if (result.serial) {
      Statement update(db_,
                       "UPDATE chips SET time = ?, port = ?, chip = ?, state = ?, kind = ?, "
                       "message = ?, chip_checksum = ?, seconds = ? WHERE serial = ? AND run_id = ?");
      update.Bind(1, result.time).Bind(2, result.port).Bind(3, result.chip);
      update.Bind(4, StateName(result.state)).Bind(5, OutcomeKindName(result.kind)).Bind(6, result.message);
      update.Bind(7, result.chipChecksum).Bind(8, result.seconds).Bind(9, *result.serial);
      update.Bind(10, runId).Run();
      if (sqlite3_changes(db_) == 1) return;
      throw RecordsError("the records database: serial number " + std::to_string(*result.serial) +
                         " was not taken by this run");
    }
    Statement insert(db_,
                     "INSERT INTO chips (run_id, time, port, chip, serial, state, kind, message, "
                     "chip_checksum, seconds) VALUES (?, ?, ?, ?, NULL, ?, ?, ?, ?, ?)");
    insert.Bind(1, runId).Bind(2, result.time).Bind(3, result.port).Bind(4, result.chip);
    insert.Bind(5, StateName(result.state)).Bind(6, OutcomeKindName(result.kind)).Bind(7, result.message);
    insert.Bind(8, result.chipChecksum).Bind(9, result.seconds).Run();
  }

  std::vector<ChipRecord> ChipRecords(const RecordsFilter& filter) override {
    std::lock_guard lock(mutex_);
    Statement select(
        db_,
        "SELECT r.id, r.started_at, r.host, r.file_path, r.file_sha256, c.time, c.port, c.chip, c.serial, "
        "c.state, c.kind, c.message, c.chip_checksum, c.seconds FROM chips c JOIN runs r ON "
        "r.id = c.run_id WHERE (?1 = '' OR c.time >= ?1) AND ((?2 = '' AND ?3 = '') OR "
        "r.file_path = ?2 OR r.file_sha256 = ?3) ORDER BY c.time, c.id");
    select.Bind(1, filter.since).Bind(2, filter.filePath).Bind(3, filter.fileSha256);
    std::vector<ChipRecord> records;
    while (select.Step()) {
      ChipRecord record;
      record.runId = select.Int(0);
      record.runStartedAt = select.Text(1);
      record.host = select.Text(2);
      record.filePath = select.Text(3);
      record.fileSha256 = select.Text(4);
      ChipResult& r = record.result;
      r.time = select.Text(5);
      r.port = select.Text(6);
      r.chip = select.Text(7);
      if (!select.IsNull(8)) r.serial = select.Int(8);
      r.state = StateFromName(select.Text(9)).value_or(ChipResultState::Failed);
      r.kind = OutcomeKindFromName(select.Text(10)).value_or(OutcomeKind::Chip);
      r.message = select.Text(11);
      if (!select.IsNull(12)) r.chipChecksum = static_cast<std::uint16_t>(select.Int(12));
      r.seconds = select.Real(13);
      records.push_back(std::move(record));
    }
    return records;
  }

  std::string Description() const override { return file_.string(); }

 private:
  void ExecuteWhileBusy(const char* sql) {
    for (int waited = 0; waited < kBusyTimeoutMillis; waited += kBusyRetryMillis) {
      const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
      if (rc == SQLITE_OK) return;
      if ((rc & 0xff) != SQLITE_BUSY) break;
      ::usleep(kBusyRetryMillis * 1000);
    }
    Execute(sql);  // once more, to say why it does not go
  }

  void Execute(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string why = error ? error : sqlite3_errmsg(db_);
      sqlite3_free(error);
      throw RecordsError("the records database: " + why);
    }
  }

  std::filesystem::path file_;
  sqlite3* db_ = nullptr;
  std::mutex mutex_;
};

}  // namespace

std::unique_ptr<RecordsStore> OpenSqliteStore(const std::filesystem::path& file) {
  return std::make_unique<SqliteStore>(file);
}

}  // namespace quorvel::production
