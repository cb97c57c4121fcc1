#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "libpq_library.h"
#include "sqlite_library.h"
#include "postgres_server.h"
#include "records_backends.h"
#include "postgres_store.h"
#include "records_location.h"
#include "settings/settings_folder.h"
#include "records_store.h"
#include "temp_dir.h"

namespace quorvel::production {
namespace {

TEST_P(RecordsStoreTest, SerialNumbersStartOnceAndContinueAcrossOpenings) {
  {
    auto store = Open();
    const auto run = store->BeginRun(SomeRun());
    EXPECT_EQ(store->TakeSerial(run, "COM1", Starting(1000)), 1000);
    EXPECT_EQ(store->TakeSerial(run, "COM2", Starting(1000)), 1001);
  }
  // A later run continues from the database, whatever start it asks for.
  auto store = Open();
  const auto run = store->BeginRun(SomeRun());
  EXPECT_EQ(store->TakeSerial(run, "COM1", Starting(1)), 1002);
  EXPECT_EQ(store->TakeSerial(run, "COM1", Starting(5000)), 1003);
}

TEST_P(RecordsStoreTest, ATakenNumberIsRecordedAtOnceAndItsResultCompletesIt) {
  auto store = Open();
  const auto run = store->BeginRun(SomeRun());
  const auto serial = store->TakeSerial(run, "COM1", Starting(7));
  // As a crash would leave it: handed out, no result.
  auto records = Open()->ChipRecords({});
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].result.state, ChipResultState::Taken);
  EXPECT_EQ(records[0].result.serial, 7);

  store->RecordResult(run, Result("2026-12-22T06:00:05Z", ChipResultState::Failed, serial));
  store->RecordResult(run, Result("2026-12-22T06:00:09Z", ChipResultState::Passed, std::nullopt));
  records = store->ChipRecords({});
  ASSERT_EQ(records.size(), 2u);
  const ChipResult& failed = records[0].result;
  EXPECT_EQ(failed.serial, 7);
  EXPECT_EQ(failed.state, ChipResultState::Failed);
  EXPECT_EQ(failed.kind, OutcomeKind::Chip);
  EXPECT_EQ(failed.message, "Could not write");
  EXPECT_EQ(failed.chipChecksum, 0x1a05);
  EXPECT_DOUBLE_EQ(failed.seconds, 1.25);
  EXPECT_EQ(records[0].filePath, "/line/fan-control.hex");
  EXPECT_EQ(records[1].result.serial, std::nullopt);
  EXPECT_EQ(records[1].result.state, ChipResultState::Passed);
}

// Three runs, the middle one takes a number: only it may complete the number, whichever
// side of it the other runs' ids lie.
TEST_P(RecordsStoreTest, ANumberCanOnlyBeCompletedByTheRunThatTookIt) {
  const struct {
    int taker;
    int completer;
    bool completes;
  } cases[] = {
      {1, 1, true}, {1, 0, false}, {1, 2, false}, {0, 1, false}, {2, 1, false},
  };
  for (const auto& c : cases) {
    Fresh();
    auto store = Open();
    const std::int64_t runs[] = {store->BeginRun(SomeRun()), store->BeginRun(SomeRun()),
                                 store->BeginRun(SomeRun())};
    const auto serial = store->TakeSerial(runs[c.taker], "COM1", Starting(1));
    const auto complete = [&] {
      store->RecordResult(runs[c.completer], Result("t", ChipResultState::Passed, serial));
    };
    if (c.completes) {
      EXPECT_NO_THROW(complete()) << c.taker << " by " << c.completer;
    } else {
      EXPECT_THROW(complete(), RecordsError) << c.taker << " by " << c.completer;
    }
    const auto records = store->ChipRecords({});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].runId, runs[c.taker]);
    EXPECT_EQ(records[0].result.state, c.completes ? ChipResultState::Passed : ChipResultState::Taken)
        << c.taker << " by " << c.completer;
  }
  // A number nobody took cannot be completed either.
  auto store = Open();
  const auto run = store->BeginRun(SomeRun());
  const auto serial = store->TakeSerial(run, "COM1", Starting(1));
  EXPECT_THROW(store->RecordResult(run, Result("t", ChipResultState::Passed, serial + 1)), RecordsError);
}

TEST_P(RecordsStoreTest, TheFilterSelectsByTimeAndByFilePathOrContents) {
  auto store = Open();
  const auto fan = store->BeginRun(SomeRun("/line/fan.hex"));
  RunInfo blinkInfo = SomeRun("/line/blink.hex");
  blinkInfo.fileSha256 = "cd34";
  const auto blink = store->BeginRun(blinkInfo);
  store->RecordResult(fan, Result("2026-12-21T23:59:59Z", ChipResultState::Passed, std::nullopt));
  store->RecordResult(blink, Result("2026-12-22T08:00:00Z", ChipResultState::Passed, std::nullopt));
  store->RecordResult(fan, Result("2026-12-22T09:00:00Z", ChipResultState::Failed, std::nullopt));

  EXPECT_EQ(store->ChipRecords({}).size(), 3u);
  EXPECT_EQ(store->ChipRecords(Filter("2026-12-22", "", "")).size(), 2u);
  EXPECT_EQ(store->ChipRecords(Filter("", "/line/fan.hex", "")).size(), 2u);
  EXPECT_EQ(store->ChipRecords(Filter("", "/elsewhere/blink.hex", "cd34")).size(), 1u);
  EXPECT_EQ(store->ChipRecords(Filter("2026-12-22", "/line/fan.hex", "")).size(), 1u);
  // Text that looks like SQL is only ever a value.
  EXPECT_EQ(store->ChipRecords(Filter("", "' OR '1'='1", "")).size(), 0u);
}

// Two processes share one database and take 500 numbers each, interleaved as the scheduler
// likes: no number may come out twice.
TEST_P(RecordsStoreTest, TwoProcessesNeverTakeTheSameNumber) {
  constexpr int kEach = 500;
  Open();  // the schema exists before the race starts, as after any first run
  std::vector<std::string> outputs = {dir_.File("taken-1"), dir_.File("taken-2")};
  std::vector<pid_t> children;
  for (const std::string& output : outputs) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int status = 0;
      try {
        auto store = OpenRecordsStore(target_);
        const auto run = store->BeginRun(SomeRun());
        std::ofstream out(output);
        for (int i = 0; i < kEach; ++i) out << store->TakeSerial(run, "COM1", Starting(1)) << '\n';
        out.flush();
        status = out ? 0 : 1;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "taker: %s\n", e.what());
        status = 1;
      }
      std::_Exit(status);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<std::int64_t> all;
  for (const std::string& output : outputs) {
    std::ifstream in(output);
    int count = 0;
    for (std::int64_t n; in >> n; ++count) EXPECT_TRUE(all.insert(n).second) << n << " taken twice";
    EXPECT_EQ(count, kEach);
  }
  EXPECT_EQ(all.size(), 2u * kEach);
  EXPECT_EQ(*all.begin(), 1);
  EXPECT_EQ(*all.rbegin(), 2 * kEach);
  EXPECT_EQ(Open()->ChipRecords({}).size(), 2u * kEach);
}

// A reader writes nothing, and sees what writers commit while it is open.
TEST_P(RecordsStoreTest, AReaderSeesWhatIsCommittedAndWritesNothing) {
  {
    auto writer = Open();
    writer->RecordResult(writer->BeginRun(SomeRun()), Result("2026-12-22T06:00:01Z", ChipResultState::Passed, std::nullopt));
  }
  auto reader = OpenRecordsStore(target_, RecordsAccess::ReadOnly);
  EXPECT_EQ(reader->ChipRecords({}).size(), 1u);
  EXPECT_THROW(reader->BeginRun(SomeRun()), RecordsError);
  auto writer = Open();
  writer->RecordResult(writer->BeginRun(SomeRun()), Result("2026-12-22T06:00:02Z", ChipResultState::Failed, std::nullopt));
  EXPECT_EQ(reader->ChipRecords({}).size(), 2u);
  writer.reset();
  writer = Open();
  writer->RecordResult(writer->BeginRun(SomeRun()), Result("2026-12-22T06:00:03Z", ChipResultState::Failed, std::nullopt));
  EXPECT_EQ(reader->ChipRecords({}).size(), 3u);
}

TEST_P(RecordsStoreTest, NoRecordsToReadIsAnError) {
  if (!Postgres()) std::ofstream{target_};
  EXPECT_THROW(OpenRecordsStore(target_, RecordsAccess::ReadOnly), RecordsError);
  // and nothing was made there for it
  if (Postgres()) {
    EXPECT_EQ(RawSql(target_, "SELECT count(*) FROM pg_tables WHERE schemaname = 'public'")[0][0], "0");
  } else {
    EXPECT_EQ(std::filesystem::file_size(target_), 0u);
  }
}

// A report's PostgreSQL role may hold SELECT rights and nothing more.
TEST(PostgresRecords, ARoleThatMayOnlySelectReadsTheRecords) {
  QUORVEL_REQUIRE_POSTGRES();
  const std::string target = testing::CreatePostgresTestDatabase();
  {
    auto writer = OpenRecordsStore(target);
    const auto run = writer->BeginRun(SomeRun());
    writer->RecordResult(run, Result("2026-12-22T06:00:01Z", ChipResultState::Failed, writer->TakeSerial(run, "COM1", Starting(40))));
  }
  const std::string role = "quorvel_reader_" + std::to_string(::getpid());
  RawSql(target, "DROP ROLE IF EXISTS " + role + "; CREATE ROLE " + role + " LOGIN; GRANT USAGE ON SCHEMA public TO " +
                     role + "; GRANT SELECT ON ALL TABLES IN SCHEMA public TO " + role);
  // The same address as another user.
  std::string reader = target;
  const std::size_t user = reader.find("user=");
  if (user == std::string::npos) {
    reader += (reader.find('?') == std::string::npos ? "?user=" : "&user=") + role;
  } else {
    reader.replace(user + 5, reader.find('&', user) == std::string::npos ? std::string::npos : reader.find('&', user) - user - 5, role);
  }
  std::string failure;
  std::size_t count = 0;
  try {
    count = OpenRecordsStore(reader, RecordsAccess::ReadOnly)->ChipRecords({}).size();
  } catch (const RecordsError& e) {
    failure = e.what();
  }
  // A writer needs more: the role is truly a reader's.
  EXPECT_THROW(OpenRecordsStore(reader)->BeginRun(SomeRun()), RecordsError);
  RawSql(target, "DROP OWNED BY " + role + "; DROP ROLE " + role);
  EXPECT_EQ(failure, "");
  EXPECT_EQ(count, 1u);
}

// A session that holds the records' locks and does nothing more (a station stopped in the
// middle of a transaction) holds another station up for seconds, not without end: its wait
// ends in a records failure, which a line rides out as an outage, and once the locks go the
// numbers go on without a gap.
TEST(PostgresRecords, ASessionSittingOnTheLocksHoldsAnotherUpForSecondsNotForever) {
  QUORVEL_REQUIRE_POSTGRES();
  const std::string target = testing::CreatePostgresTestDatabase();
  auto store = OpenRecordsStore(target);
  const auto run = store->BeginRun(SomeRun());
  EXPECT_EQ(store->TakeSerial(run, "COM1", Starting(40)), 40);
  PGconn* holder = PQconnectdb(target.c_str());
  ASSERT_EQ(PQstatus(holder), CONNECTION_OK) << PQerrorMessage(holder);
  for (const char* sql : {"BEGIN", "SELECT next FROM serial_sequences WHERE name = 'default' FOR UPDATE",
                          "SELECT pg_advisory_xact_lock(7315001)" /* the lock an opening takes first */}) {
    PGresult* result = PQexec(holder, sql);
    EXPECT_TRUE(PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK) << sql;
    PQclear(result);
  }
  EXPECT_THROW(store->TakeSerial(run, "COM2", Starting(40)), RecordsError);
  EXPECT_THROW(OpenRecordsStore(target), RecordsError);  // a second station opening them
  PQfinish(holder);
  EXPECT_EQ(store->TakeSerial(run, "COM2", Starting(40)), 41);
  EXPECT_EQ(OpenRecordsStore(target)->ChipRecords({}).size(), 2u);
}

// A station stopped in the middle of a transaction of its own (SIGSTOP, a debugger, a machine
// that hangs) leaves its session idle in that transaction, holding the number's lock: the
// server ends that session within seconds, and the other stations take the number it held.
TEST(PostgresRecords, AStationStoppedInItsOwnTransactionHoldsTheOthersUpForSecondsNotForever) {
  QUORVEL_REQUIRE_POSTGRES();
  const std::string target = testing::CreatePostgresTestDatabase();
  auto store = OpenRecordsStore(target);
  const auto run = store->BeginRun(SomeRun());
  EXPECT_EQ(store->TakeSerial(run, "COM1", Starting(40)), 40);
  // How many other sessions of these records are in each state.
  const auto sessions = [&target](const std::string& state) {
    return RawSql(target, "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                          "AND pid <> pg_backend_pid() AND state = '" + state + "'")[0][0];
  };

  // The station's take waits on a lock the test holds, so that the station can be stopped
  // right in its transaction; once the lock goes, its take has the row and the station sleeps.
  PGconn* holder = PQconnectdb(target.c_str());
  ASSERT_EQ(PQstatus(holder), CONNECTION_OK) << PQerrorMessage(holder);
  for (const char* sql : {"BEGIN", "SELECT next FROM serial_sequences WHERE name = 'default' FOR UPDATE"})
    PQclear(PQexec(holder, sql));
  const pid_t station = ::fork();
  ASSERT_GE(station, 0);
  if (station == 0) {
    try {
      OpenRecordsStore(target)->TakeSerial(run, "COM2", Starting(40));
    } catch (...) {
    }
    ::_exit(0);
  }
  struct Reaped {
    pid_t pid;
    ~Reaped() {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } reaped{station};
  bool waiting = false;
  for (int tries = 0; tries < 200 && !waiting; ++tries) {
    waiting = RawSql(target, "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                             "AND wait_event_type = 'Lock'")[0][0] == "1";
    if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_TRUE(waiting) << "the station's take never waited on the lock";
  ::kill(station, SIGSTOP);
  PQclear(PQexec(holder, "COMMIT"));
  PQfinish(holder);
  bool idle = false;
  for (int tries = 0; tries < 200 && !idle; ++tries) {
    idle = sessions("idle in transaction") == "1";
    if (!idle) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_TRUE(idle) << "the stopped station's session never sat idle in its transaction";

  // The stopped station's lock is gone after seconds, not at the other's lock timeout.
  std::int64_t next = 0;
  EXPECT_NO_THROW(next = store->TakeSerial(run, "COM3", Starting(40)));
  EXPECT_EQ(next, 41);
  EXPECT_EQ(sessions("idle in transaction"), "0");
}

INSTANTIATE_TEST_SUITE_P(Backends, RecordsStoreTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

class EnvironmentVariable {
 public:
  EnvironmentVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~EnvironmentVariable() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

mode_t ModeOf(const std::filesystem::path& path) {
  struct stat info{};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(SqliteRecords, TheDefaultFileIsPrivateInTheSettingsFolderAndKeptInWalMode) {
  testing::TempDir dir;
  EnvironmentVariable config("XDG_CONFIG_HOME", dir.File("config"));
  auto store = OpenRecordsStore("");
  const auto run = store->BeginRun(SomeRun());
  store->TakeSerial(run, "COM1", Starting(1));
  const std::filesystem::path file = dir.Path() / "config" / "quorvel" / "production.db";
  EXPECT_EQ(store->Description(), file.string());
  EXPECT_EQ(ModeOf(file.parent_path()), 0700u);
  EXPECT_EQ(ModeOf(file), 0600u);

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &statement, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "wal");
  sqlite3_finalize(statement);
  sqlite3_close(db);
}

// Two programs that start on a new records file at the same moment both get it (the station
// reads its records while its run opens them; two stations may start together).
TEST(SqliteRecords, TwoOpeningsOfANewFileAtOnceBothSucceed) {
  testing::TempDir dir;
  for (int attempt = 0; attempt < 40; ++attempt) {
    const std::string file = dir.File("new-" + std::to_string(attempt) + ".db");
    std::string errors[2];
    std::thread openers[2];
    for (int i = 0; i < 2; ++i)
      openers[i] = std::thread([&, i] {
        try {
          OpenRecordsStore(file)->ChipRecords({});
        } catch (const RecordsError& e) {
          errors[i] = e.what();
        }
      });
    for (auto& opener : openers) opener.join();
    ASSERT_EQ(errors[0] + errors[1], "") << "attempt " << attempt;
  }
}

TEST(SqliteRecords, AnExistingSettingsFolderIsMadePrivate) {
  testing::TempDir dir;
  const std::filesystem::path folder = dir.Path() / "quorvel";
  std::filesystem::create_directory(folder);
  ::chmod(folder.c_str(), 0755);
  std::string error;
  EXPECT_TRUE(MakePrivateFolder(folder, error)) << error;
  EXPECT_EQ(ModeOf(folder), 0700u);
}

// Whatever another user planted where the records go is refused, and nothing is written
// through it.
TEST(SqliteRecords, PlantedLinksAndNonFilesAreRefused) {
  testing::TempDir dir;
  const std::string victim = dir.File("victim");
  std::ofstream(victim) << "keep me";

  const std::string linkedFile = dir.File("linked.db");
  std::filesystem::create_symlink(victim, linkedFile);
  EXPECT_THROW(OpenRecordsStore(linkedFile), RecordsError);

  const std::string linkedWal = dir.File("wal.db");
  std::filesystem::create_symlink(victim, linkedWal + "-wal");
  EXPECT_THROW(OpenRecordsStore(linkedWal), RecordsError);

  const std::string folder = dir.File("folder.db");
  std::filesystem::create_directory(folder);
  EXPECT_THROW(OpenRecordsStore(folder), RecordsError);

  const std::string fifo = dir.File("fifo.db");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_THROW(OpenRecordsStore(fifo), RecordsError);

  std::filesystem::create_directory(dir.Path() / "elsewhere");
  std::filesystem::create_directory_symlink(dir.Path() / "elsewhere", dir.Path() / "config");
  EnvironmentVariable config("XDG_CONFIG_HOME", dir.Path().string());
  ASSERT_TRUE(std::filesystem::is_symlink(dir.Path() / "config"));
  std::filesystem::create_directory_symlink(dir.Path() / "elsewhere", dir.Path() / "quorvel");
  EXPECT_THROW(OpenRecordsStore(""), RecordsError);
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "elsewhere" / "production.db"));

  std::ifstream in(victim);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "keep me");
}

// However the address spells its password, it is neither shown nor kept.
TEST(PostgresRecords, APasswordIsNeverShown) {
  const struct {
    std::string uri;
    std::string shown;
  } cases[] = {
      {"postgresql://line:s3cret@db.example:5432/production", "postgresql://line@db.example:5432/production"},
      {"postgres://line@db.example/production", "postgres://line@db.example/production"},
      {"postgresql://db.example/production?password=s3cret&sslmode=require",
       "postgresql://db.example/production?sslmode=require"},
      {"postgresql://line:p%40ss@host/db?connect_timeout=5&password=x",
       "postgresql://line@host/db?connect_timeout=5"},
      {"postgresql:///production?host=/run/postgresql", "postgresql:///production?host=/run/postgresql"},
      // The key percent-encoded, the user part percent-encoded, the password twice.
      {"postgresql://db.example/production?pass%77ord=s3cret", "postgresql://db.example/production"},
      {"postgresql://line%3Aadmin:s3cret@db.example/production", "postgresql://line%3Aadmin@db.example/production"},
      {"postgresql://line:s3cret@db.example/production?password=s3cret", "postgresql://line@db.example/production"},
      {"postgresql://line@[::1]:5433/production", "postgresql://line@[::1]:5433/production"},
      {"postgresql://line:s3cret@a.example,b.example:5433/production",
       "postgresql:///production?user=line&host=a.example,b.example&port=,5433"},
      // Any case of the scheme, shown as libpq takes it.
      {"POSTGRESQL://line:s3cret@db.example/production", "postgresql://line@db.example/production"},
      {"Postgres://line@db.example/production", "postgres://line@db.example/production"},
      // libpq's key=value settings, shown as the URI they make.
      {"host=db.example port=5433 dbname=production user=line password=s3cret",
       "postgresql://line@db.example:5433/production"},
      {"  dbname = production password='s3cret x' host=/run/postgresql",
       "postgresql:///production?host=/run/postgresql"},
      // What libpq cannot read is shown only as far as a password cannot be in it.
      {"postgresql://line:s3cret@db.example/production?no_such_setting=1&password=s3cret",
       "postgresql://db.example/production"},
      {"host=db.example password s3cret", "the PostgreSQL settings given"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RedactedUri(c.uri), c.shown) << c.uri;
    // libpq reads a password in all but the address it cannot read at all.
    const bool password = c.uri.find("s3cret") != std::string::npos || c.uri.find("p%40ss") != std::string::npos;
    const bool unread = c.uri.find("no_such") != std::string::npos || c.uri.find("password s3cret") != std::string::npos;
    EXPECT_EQ(UriHasPassword(c.uri), password && !unread) << c.uri;
  }
}

// A server is named by a URI, its scheme in any case, or by libpq's key=value settings; anything
// else is a file, and a file whose name starts like a setting is written as a path.
TEST(PostgresRecords, AnAddressIsToldFromAFilePath) {
  for (const char* address : {"postgresql://db/production", "POSTGRESQL://db/production", "Postgres://db",
                              "host=db dbname=production", " dbname = production", "service=line"})
    EXPECT_TRUE(IsPostgresAddress(address)) << address;
  for (const char* file : {"records.db", "./host=db.db", "/srv/records/host=db", "postgresql:records.db", "",
                           "Host=db"})
    EXPECT_FALSE(IsPostgresAddress(file)) << file;
}

// The test server, named by each spelling of its address, holds the same records.
TEST(PostgresRecords, EverySpellingOfAnAddressReachesTheServer) {
  QUORVEL_REQUIRE_POSTGRES();
  const std::string uri = testing::CreatePostgresTestDatabase();
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(uri.c_str(), &error);
  ASSERT_TRUE(options) << error;
  std::string settings;
  for (const PQconninfoOption* option = options; option->keyword; ++option)
    if (option->val) settings += std::string(option->keyword) + "='" + option->val + "' ";
  PQconninfoFree(options);
  std::string upper = uri;
  for (std::size_t i = 0; i < uri.find("://"); ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
  OpenRecordsStore(uri)->BeginRun(SomeRun());
  for (const std::string& address : {settings, upper}) {
    auto store = OpenRecordsStore(address);
    EXPECT_EQ(store->Description(), RedactedUri(uri)) << address << ": one server, one journal";
    const auto run = store->BeginRun(SomeRun());
    store->RecordResult(run, Result("2026-12-22T06:00:01Z", ChipResultState::Failed, std::nullopt));
  }
  EXPECT_EQ(OpenRecordsStore(uri)->ChipRecords({}).size(), 2u);
}

// A station without Debian's libpq5 keeps its records in SQLite as ever; asked for a server,
// it says what is missing.
TEST(PostgresRecords, AMissingClientLibraryIsSaidPlainly) {
  try {
    LoadLibpq("libpq-not-installed.so.5");
    FAIL() << "loaded a library that is not there";
  } catch (const RecordsError& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("need its client library libpq-not-installed.so.5 (Debian's package libpq5)"), std::string::npos)
        << text;
  }
}

// The records' SQLite is loaded with the records; a machine without it is told what to install.
TEST(SqliteRecords, AMissingLibraryIsSaidPlainly) {
  try {
    LoadSqlite("libsqlite3-not-installed.so.0");
    FAIL() << "loaded a library that is not there";
  } catch (const RecordsError& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("records in SQLite need its library libsqlite3-not-installed.so.0 "
                        "(Debian's package libsqlite3-0)"),
              std::string::npos)
        << text;
  }
}

TEST(PostgresRecords, AFailedConnectionSaysWhereWithoutThePassword) {
  try {
    OpenRecordsStore("postgresql://line:s3cret@127.0.0.1:1/production?connect_timeout=2");
    FAIL() << "connected to nothing";
  } catch (const RecordsError& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("postgresql://line@127.0.0.1:1/production"), std::string::npos) << text;
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace quorvel::production
