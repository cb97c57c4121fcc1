#include "sqlite_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "records_location.h"
#include "sql_connection.h"
#include "sql_records_store.h"
#include "sqlite_library.h"
#include "stoppable_waits.h"

namespace quorvel::production {

namespace {

constexpr int kBusyTimeoutMillis = 15000;
constexpr int kBusyRetryMillis = 5;

class SqliteConnection : public SqlConnection {
 public:
  SqliteConnection(const std::filesystem::path& file, RecordsAccess access)
      : sqlite_(Sqlite()), file_(file), writing_(access == RecordsAccess::ReadWrite) {
    CheckDatabaseFile(file);
    const bool reading = !writing_;
    // Made by us, for us alone, and never through a link planted in its place; a reader
    // makes nothing.
    const int fd = reading ? ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
                           : ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw RecordsError(file.string() + ": " + std::strerror(errno));
    struct stat info{};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    if (!regular) throw RecordsError(file.string() + ": is not a regular file");
    identity_ = {info.st_dev, info.st_ino};
    if (reading) {
      OpenToRead();
    } else {
      Open(file.c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW);
    }
    WaitWhileLocked();
    try {
      if (reading) return;
      // Two programs opening a new file at once race for the switch to WAL, and SQLite
      // answers the loser "locked" without waiting; it waits here instead.
      ExecuteWhileBusy("PRAGMA journal_mode = WAL");
      // SQLite answers a switch it could not make (an I/O error, a folder it may not write)
      // with the mode the file stays in, not an error; a line's records must not go on in it
      // unnoticed.
      if (const auto mode = Execute("PRAGMA journal_mode", {}, nullptr); mode.empty() || mode[0].empty() ||
                                                                           mode[0][0].value_or("") != "wal")
        throw RecordsError(Description() + ": the records could not be switched to WAL mode");
      // A committed result survives a power loss too, not only a crash of the program.
      RunScript("PRAGMA synchronous = FULL");
      RunScript("PRAGMA foreign_keys = ON");
    } catch (const RecordsError&) {
      sqlite_.close(db_);
      throw;
    }
  }
  ~SqliteConnection() override {
    sqlite_.close(db_);
    RemoveCopy();
  }

  SqlDialect Dialect() const override { return SqlDialect::Sqlite; }

  std::vector<SqlRow> Run(std::string_view sql, const std::vector<SqlParam>& params,
                          std::int64_t* changed) override {
    if (writing_ && !inTransaction_) {
      // A statement of its own is committed as it ends.
      CheckStillNamed();
      std::vector<SqlRow> rows = Execute(sql, params, changed);
      CheckStillNamed();
      return rows;
    }
    try {
      std::vector<SqlRow> rows = Execute(sql, params, changed);
      if (!untouched_ || FileState() == *untouched_) return rows;
    } catch (const RecordsError&) {
      if (!untouched_ || FileState() == *untouched_) throw;
    }
    // A writer came while the file was read as it stood: read again, as it now stands.
    sqlite_.close(db_);
    db_ = nullptr;
    RemoveCopy();
    OpenToRead();
    return Execute(sql, params, changed);
  }

  void RunScript(const std::string& sql) override {
    char* error = nullptr;
    if (sqlite_.exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      if (sqlite_.errcode(db_) == SQLITE_NOTADB) {
        sqlite_.free(error);
        Fail();
      }
      const std::string why = error ? error : sqlite_.errmsg(db_);
      sqlite_.free(error);
      throw RecordsError(Description() + ": " + why);
    }
  }

  // The write lock from the start, so two processes never read the same counter.
  void BeginWrite() override {
    RunScript("BEGIN IMMEDIATE");
    inTransaction_ = true;
  }
  void Commit() override {
    CheckStillNamed();
    RunScript("COMMIT");
    inTransaction_ = false;
    CheckStillNamed();
  }
  void Rollback() noexcept override {
    sqlite_.exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    inTransaction_ = false;
  }

  // SQLite folds the WAL into the file when its last connection closes, and says nothing when
  // that fails: it is done here first, so that a disk that fails it is heard of. Another
  // program checkpointing or reading meanwhile is no failure: the WAL keeps every commit.
  void Close() override {
    std::string why;
    if (writing_) {
      const int rc = sqlite_.walCheckpoint(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      if (rc != SQLITE_OK && (rc & 0xff) != SQLITE_BUSY && (rc & 0xff) != SQLITE_LOCKED)
        why = sqlite_.errmsg(db_);
    }
    if (const int rc = sqlite_.close(db_); rc != SQLITE_OK) {
      if (why.empty()) why = sqlite_.errstr(rc);
    } else {
      db_ = nullptr;
      RemoveCopy();
    }
    if (!why.empty()) throw RecordsError(Description() + ": " + why);
  }

  void StopWaiting() override { waits_.Stop(); }

  std::string Description() const override { return file_.string(); }

 private:
  // Another program's lock is waited out for 15 s, as SQLite's own busy timeout would, but a
  // stop of the run cuts the wait short.
  void WaitWhileLocked() {
    sqlite_.busyHandler(
        db_,
        [](void* self, int tries) {
          auto& connection = *static_cast<SqliteConnection*>(self);
          const auto now = StoppableWaits::Clock::now();
          if (tries == 0) connection.lockedSince_ = now;
          if (now - connection.lockedSince_ >= std::chrono::milliseconds(kBusyTimeoutMillis) ||
              connection.waits_.GiveUp(connection.lockedSince_))
            return 0;
          ::usleep(kBusyRetryMillis * 1000);
          return 1;
        },
        this);
  }

  std::vector<SqlRow> Execute(std::string_view sql, const std::vector<SqlParam>& params, std::int64_t* changed) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite_.prepare(db_, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK)
      Fail();
    const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(raw, sqlite_.finalize);
    for (std::size_t i = 0; i < params.size(); ++i) Bind(raw, static_cast<int>(i + 1), params[i]);
    std::vector<SqlRow> rows;
    for (;;) {
      const int rc = sqlite_.step(raw);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) Fail();
      SqlRow& row = rows.emplace_back();
      for (int column = 0; column < sqlite_.columnCount(raw); ++column) {
        const auto* text = sqlite_.columnText(raw, column);
        row.push_back(text ? std::optional<std::string>(reinterpret_cast<const char*>(text)) : std::nullopt);
      }
    }
    if (changed) *changed = sqlite_.changes(db_);
    return rows;
  }

  void Open(const char* name, int flags) {
    const int rc = sqlite_.open(name, &db_, flags, nullptr);
    if (rc == SQLITE_OK) return;
    const std::string why = db_ ? sqlite_.errmsg(db_) : sqlite_.errstr(rc);
    sqlite_.close(db_);
    db_ = nullptr;
    throw RecordsError(file_.string() + ": " + why);
  }

  // A reader makes nothing beside the file either: SQLite's reader of a WAL file makes the
  // -wal and -shm files a writer keeps, and in a folder the reader may not write it cannot.
  // When no writer has left a -wal or a -journal, the file is read as it stands. A -wal
  // without its -shm (records copied, or a writer's -shm removed) has no writer beside it: the
  // file and its -wal are read from a private copy, which SQLite may write beside. Either way
  // each answer is checked against a writer having come meanwhile. Else it is read beside the
  // writer, as SQLite reads.
  void OpenToRead() {
    for (int attempt = 0;; ++attempt) {
      const std::string state = FileState();
      const bool wal = Exists("-wal");
      if (!wal && !Exists("-journal")) {
        untouched_ = state;
        Open(ImmutableUri(file_).c_str(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_URI);
      } else if (wal && !Exists("-shm") && attempt < 3) {
        const std::filesystem::path copy = CopyWithWal();
        if (FileState() != state) {
          RemoveCopy();
          continue;  // a writer came while it was copied
        }
        untouched_ = state;
        Open(copy.c_str(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW);
      } else {
        untouched_.reset();
        Open(file_.c_str(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW);
      }
      break;
    }
    WaitWhileLocked();
  }

  // The file and its -wal, copied into a folder of this program's own; the copy's path.
  std::filesystem::path CopyWithWal() {
    std::string folder = (std::filesystem::temp_directory_path() / "quorvel-records-XXXXXX").string();
    if (!::mkdtemp(folder.data())) throw RecordsError(file_.string() + ": a private copy to read: " + std::strerror(errno));
    copyFolder_ = folder;
    const std::filesystem::path copy = copyFolder_ / file_.filename();
    CopyFile(file_, copy);
    CopyFile(file_.string() + "-wal", copy.string() + "-wal");
    return copy;
  }

  void CopyFile(const std::filesystem::path& from, const std::filesystem::path& to) const {
    const std::filesystem::path* failed = nullptr;
    int error = 0;
    const auto fail = [&](const std::filesystem::path& path) {
      failed = &path;
      error = errno;
    };
    const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) fail(from);
    const int out = failed ? -1 : ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (!failed && out < 0) fail(to);
    char buffer[65536];
    while (!failed) {
      const ssize_t n = ::read(in, buffer, sizeof buffer);
      if (n == 0) break;
      if (n < 0 && errno != EINTR) fail(from);
      for (ssize_t done = 0; !failed && done < n;) {
        const ssize_t written = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
        if (written < 0 && errno != EINTR) fail(to);
        if (written > 0) done += written;
      }
    }
    if (out >= 0 && ::close(out) != 0 && !failed) fail(to);
    if (in >= 0) ::close(in);
    if (failed)
      throw RecordsError(file_.string() + ": a private copy to read: " + failed->string() + ": " + std::strerror(error));
  }

  void RemoveCopy() {
    if (copyFolder_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(copyFolder_, ignored);
    copyFolder_.clear();
  }

  // A commit into a file that has lost its name, or whose name now gives another file, is a
  // commit into records nobody will read again: a records failure, so that the result waits
  // in the journal instead of being shown as kept. Checked before and after each commit (a
  // removal in between is caught after it).
  void CheckStillNamed() const {
    struct stat named{};
    if (::lstat(file_.c_str(), &named) != 0) {
      if (errno == ENOENT) throw RecordsError(Description() + ": the records file was removed while it was in use");
      throw RecordsError(Description() + ": " + std::strerror(errno));
    }
    if (std::pair(named.st_dev, named.st_ino) != identity_)
      throw RecordsError(Description() + ": the records file was replaced by another while it was in use");
  }

  bool Exists(const char* suffix) const {
    struct stat info{};
    return ::lstat((file_.string() + suffix).c_str(), &info) == 0;
  }

  static std::string ImmutableUri(const std::filesystem::path& file) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const unsigned char c : std::filesystem::absolute(file).string()) {
      if (std::isalnum(c) || std::strchr("/-._~", c)) {
        uri += static_cast<char>(c);
      } else {
        uri += '%';
        uri += kDigits[c >> 4];
        uri += kDigits[c & 0xf];
      }
    }
    return uri + "?immutable=1";
  }

  // What a writer would change: the file's size and time, those of its -wal, and the -shm it
  // makes.
  std::string FileState() const {
    const auto state = [](const std::string& path) {
      struct stat info{};
      if (::lstat(path.c_str(), &info) != 0) return std::string("none");
      return std::to_string(info.st_size) + " " + std::to_string(info.st_mtim.tv_sec) + "." +
             std::to_string(info.st_mtim.tv_nsec);
    };
    return state(file_) + ", " + state(file_.string() + "-wal") + (Exists("-shm") ? ", shm" : "");
  }


  void Bind(sqlite3_stmt* statement, int index, const SqlParam& param) {
    int rc = SQLITE_OK;
    if (const auto* number = std::get_if<std::int64_t>(&param)) {
      rc = sqlite_.bindInt64(statement, index, *number);
    } else if (const auto* real = std::get_if<double>(&param)) {
      rc = sqlite_.bindDouble(statement, index, *real);
    } else if (const auto* text = std::get_if<std::string>(&param)) {
      rc = sqlite_.bindText(statement, index, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
    } else {
      rc = sqlite_.bindNull(statement, index);
    }
    if (rc != SQLITE_OK) Fail();
  }

  [[noreturn]] void Fail() {
    if (sqlite_.errcode(db_) == SQLITE_NOTADB) throw RecordsError(Description() + ": is not a Quorvel records file");
    throw RecordsError(Description() + ": " + sqlite_.errmsg(db_));
  }

  void ExecuteWhileBusy(const char* sql) {
    for (int waited = 0; waited < kBusyTimeoutMillis; waited += kBusyRetryMillis) {
      const int rc = sqlite_.exec(db_, sql, nullptr, nullptr, nullptr);
      if (rc == SQLITE_OK) return;
      if ((rc & 0xff) != SQLITE_BUSY) break;
      ::usleep(kBusyRetryMillis * 1000);
    }
    RunScript(sql);  // once more, to say why it does not go
  }

  const SqliteLibrary& sqlite_;
  std::filesystem::path file_;
  const bool writing_;
  sqlite3* db_ = nullptr;
  std::pair<dev_t, ino_t> identity_{};  // the file its name gave when it was opened
  bool inTransaction_ = false;
  std::optional<std::string> untouched_;  // the file's state, when it is read as it stands
  std::filesystem::path copyFolder_;      // where it is read from a private copy
  StoppableWaits waits_;
  StoppableWaits::Clock::time_point lockedSince_;  // of the lock waited for
};

}  // namespace

std::unique_ptr<RecordsStore> OpenSqliteStore(const std::filesystem::path& file, RecordsAccess access) {
  return OpenSqlRecords(std::make_unique<SqliteConnection>(file, access), access);
}

}  // namespace quorvel::production
