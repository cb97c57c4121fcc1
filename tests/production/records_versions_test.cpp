#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "postgres_store.h"
#include "production_report.h"
#include "records_backends.h"
#include "records_schema.h"
#include "report_text.h"
#include "text_files.h"

namespace quorvel::production {
namespace {

using quorvel::testing::FileContents;

const std::string kFixtures = QUORVEL_RECORDS_FIXTURES;

// The records of the first version, as this program's first records made them: an --auto run
// of two units with serial numbers, plain programs that passed and failed, a chip stopped by
// Ctrl-C and a number taken by a run killed with -9. The fixture's report, made by the same
// program, is what they must still report once brought up to date.
std::string FirstVersionReport() { return FileContents(kFixtures + "/records-v1.report.txt"); }

// Copies the first-version records into `target`: the SQLite fixture itself, or its rows in
// the first version's PostgreSQL tables with the server sequence where that version left it.
void PutFirstVersionRecords(const std::string& target, const std::string& scratch) {
  const std::string fixture = kFixtures + "/records-v1.db";
  if (!IsPostgresUri(target)) {
    std::filesystem::copy_file(fixture, target);
    return;
  }
  std::filesystem::copy_file(fixture, scratch);
  RawSql(target, FileContents(kFixtures + "/records-v1-postgres.sql"));
  const auto quoted = [](const std::string& text) {
    std::string sql = "'";
    for (char c : text) sql += c == '\'' ? std::string("''") : std::string(1, c);
    return sql + "'";
  };
  const auto valueOrNull = [&](const std::string& text) { return text.empty() ? std::string("NULL") : text; };
  for (const auto& run : RawSql(scratch, "SELECT id, started_at, host, file_path, file_sha256, file_checksum, options FROM runs"))
    RawSql(target, "INSERT INTO runs VALUES (" + run[0] + ", " + quoted(run[1]) + ", " + quoted(run[2]) + ", " +
                       quoted(run[3]) + ", " + quoted(run[4]) + ", " + valueOrNull(run[5]) + ", " + quoted(run[6]) + ")");
  for (const auto& chip : RawSql(scratch, "SELECT id, run_id, time, port, chip, serial, state, kind, message, "
                                          "chip_checksum, seconds FROM chips"))
    RawSql(target, "INSERT INTO chips VALUES (" + chip[0] + ", " + chip[1] + ", " + quoted(chip[2]) + ", " +
                       quoted(chip[3]) + ", " + quoted(chip[4]) + ", " + valueOrNull(chip[5]) + ", " +
                       quoted(chip[6]) + ", " + quoted(chip[7]) + ", " + quoted(chip[8]) + ", " +
                       valueOrNull(chip[9]) + ", " + chip[10] + ")");
  const std::string last = RawSql(scratch, "SELECT next - 1 FROM serial_counter")[0][0];
  RawSql(target, "SELECT setval('serial_numbers', " + last + ", true); "
                 "SELECT setval('runs_id_seq', (SELECT MAX(id) FROM runs)); "
                 "SELECT setval('chips_id_seq', (SELECT MAX(id) FROM chips))");
}

std::string StoredVersion(const std::string& target) {
  return RawSql(target, IsPostgresUri(target) ? "SELECT version FROM records_version" : "PRAGMA user_version")[0][0];
}

TEST_P(RecordsStoreTest, FirstVersionRecordsAreBroughtUpToDateAndReportTheSame) {
  PutFirstVersionRecords(target_, dir_.File("scratch.db"));
  {
    auto store = Open();
    EXPECT_EQ(ReportText(BuildReport(store->ChipRecords({}))), FirstVersionReport());
    EXPECT_EQ(StoredVersion(target_), std::to_string(kRecordsVersion));
    // The one counter is now the sequence "default", and goes on where it stood.
    const auto run = store->BeginRun(SomeRun());
    EXPECT_EQ(store->TakeSerial(run, "COM1", Starting(1)), 26120007);
    EXPECT_EQ(store->TakeSerial(run, "COM1", Starting(1, "fan-control")), 1);
    store->RecordResult(run, Result("2099-01-01T00:00:00Z", ChipResultState::Failed, 26120007));
  }
  // Opened again, nothing is upgraded twice; the old numbers keep their sequence.
  const auto records = Open()->ChipRecords({});
  ASSERT_EQ(records.size(), 11u);
  for (const ChipRecord& record : records) {
    EXPECT_EQ(record.result.sequence, !record.result.serial              ? ""
                                      : record.result.serial == 1 ? "fan-control"
                                                                         : "default")
        << *record.result.serial;
  }
  EXPECT_EQ(records[2].result.message, "Program succesfull");
  EXPECT_EQ(records[2].result.kind, OutcomeKind::Success);
}

// The number a run killed with -9 left taken in older records gets a lease from the upgrade,
// held by no process: a program of the older version still at work has that time to finish its
// chip. Once it has run out, the next run records the number as stopped, and the report says so.
TEST_P(RecordsStoreTest, ANumberOlderRecordsLeftTakenIsStoppedOnceTheUpgradesLeaseRunsOut) {
  PutFirstVersionRecords(target_, dir_.File("scratch.db"));
  const auto stateOf26120006 = [this] {
    auto store = Open();
    store->BeginRun(SomeRun());
    for (const ChipRecord& record : store->ChipRecords({}))
      if (record.result.serial == 26120006) return record.result;
    ADD_FAILURE() << "26120006 is gone";
    return ChipResult{};
  };
  EXPECT_EQ(stateOf26120006().state, ChipResultState::Taken);
  RawSql(target_, "UPDATE runs SET lease_until = 1000 WHERE lease_pid IS NULL");
  const ChipResult stopped = stateOf26120006();
  EXPECT_EQ(stopped.state, ChipResultState::Stopped);
  const std::string message = "No result: the run that took the number (on vm) held it until 1970-01-01T00:16:40Z";
  EXPECT_EQ(stopped.message, message);
  const std::string report = ReportText(BuildReport(Open()->ChipRecords({})));
  EXPECT_NE(report.find("  26120006 stopped: " + message + "\n"), std::string::npos) << report;
  EXPECT_EQ(report.find("taken without a result"), std::string::npos) << report;
}

// A server sequence that never handed out a number waited for the first run's start; so does
// the sequence "default" it becomes.
TEST_P(RecordsStoreTest, AFirstVersionCounterThatHandedOutNothingLeavesTheStartToTheFirstRun) {
  if (Postgres()) {
    RawSql(target_, FileContents(kFixtures + "/records-v1-postgres.sql"));
  } else {
    RawSql(target_, "CREATE TABLE runs (id INTEGER PRIMARY KEY, started_at TEXT NOT NULL, host TEXT NOT NULL, "
                    "file_path TEXT NOT NULL, file_sha256 TEXT NOT NULL, file_checksum INTEGER, options TEXT NOT NULL);"
                    "CREATE TABLE chips (id INTEGER PRIMARY KEY, run_id INTEGER NOT NULL REFERENCES runs(id), "
                    "time TEXT NOT NULL, port TEXT NOT NULL, chip TEXT NOT NULL, serial INTEGER UNIQUE, "
                    "state TEXT NOT NULL, kind TEXT NOT NULL, message TEXT NOT NULL, chip_checksum INTEGER, "
                    "seconds REAL NOT NULL);"
                    "CREATE TABLE serial_counter (only INTEGER PRIMARY KEY CHECK (only = 1), next INTEGER NOT NULL);");
  }
  auto store = Open();
  const auto run = store->BeginRun(SomeRun());
  EXPECT_EQ(store->TakeSerial(run, "COM1", Starting(500)), 500);
}

// An upgrade that fails part way leaves the records of the first version as they were: one
// transaction, all or nothing. A name in the way of the upgrade's last steps makes it fail.
TEST_P(RecordsStoreTest, AnUpgradeThatFailsPartWayChangesNothing) {
  PutFirstVersionRecords(target_, dir_.File("scratch.db"));
  RawSql(target_, Postgres() ? "CREATE TABLE in_the_way (x TEXT); CREATE INDEX chips_once ON in_the_way (x)"
                             : "CREATE TABLE chips_2 (in_the_way TEXT)");
  EXPECT_THROW(Open(), RecordsError);
  // Still the first version: its counter, no sequences, no new columns.
  const std::string tables = Postgres() ? "SELECT count(*) FROM pg_class WHERE relname IN ('serial_numbers', 'serial_sequences')"
                                        : "SELECT count(*) FROM sqlite_master WHERE name IN ('serial_counter', 'serial_sequences')";
  EXPECT_EQ(RawSql(target_, tables)[0][0], "1");
  EXPECT_EQ(RawSql(target_, Postgres() ? "SELECT count(*) FROM information_schema.columns WHERE column_name = 'lot'"
                                       : "SELECT count(*) FROM pragma_table_info('runs') WHERE name = 'lot'")[0][0],
            "0");
  if (!Postgres()) {
    EXPECT_EQ(RawSql(target_, "PRAGMA user_version")[0][0], "0");
  }
  // Out of the way, the same records upgrade and report as before.
  RawSql(target_, Postgres() ? "DROP TABLE in_the_way" : "DROP TABLE chips_2");
  EXPECT_EQ(ReportText(BuildReport(Open()->ChipRecords({}))), FirstVersionReport());
}

// Records a newer Quorvel made are refused at opening, with both versions named, and left as
// they are; the same program reads them again once it is told nothing newer.
TEST_P(RecordsStoreTest, RecordsOfANewerVersionAreRefusedNamingBothVersions) {
  Open()->BeginRun(SomeRun());
  const std::string newer = std::to_string(kRecordsVersion + 1);
  RawSql(target_, Postgres() ? "UPDATE records_version SET version = " + newer : "PRAGMA user_version = " + newer);
  try {
    Open();
    FAIL() << "opened records of version " << newer;
  } catch (const RecordsError& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("version " + newer), std::string::npos) << text;
    EXPECT_NE(text.find("version " + std::to_string(kRecordsVersion)), std::string::npos) << text;
  }
  EXPECT_EQ(StoredVersion(target_), newer);
}

// Another program's SQLite database is not taken for records, nor given our tables.
TEST(SqliteRecords, ADatabaseOfAnotherProgramIsRefused) {
  testing::TempDir dir;
  const std::string file = dir.File("other.db");
  RawSql(file, "CREATE TABLE contacts (name TEXT)");
  try {
    OpenRecordsStore(file);
    FAIL() << "took another program's database";
  } catch (const RecordsError& e) {
    EXPECT_NE(std::string(e.what()).find("is not a Quorvel records file"), std::string::npos) << e.what();
  }
  EXPECT_EQ(RawSql(file, "SELECT count(*) FROM sqlite_master")[0][0], "1");
}

}  // namespace
}  // namespace quorvel::production
