#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "postgres_server.h"
#include "records_store.h"
#include "temp_dir.h"

namespace quorvel::production {

inline RunInfo SomeRun(const std::string& file = "/line/fan-control.hex") {
  RunInfo run;
  run.startedAt = "2026-12-22T06:00:00Z";
  run.host = "station-1";
  run.filePath = file;
  run.fileSha256 = "ab12";
  run.fileChecksum = 0x1a05;
  run.options = "--auto";
  return run;
}

inline SerialSequence Starting(std::int64_t start, const std::string& name = "default") {
  SerialSequence sequence;
  sequence.name = name;
  sequence.start = start;
  return sequence;
}

inline RecordsFilter Filter(const std::string& since, const std::string& filePath, const std::string& sha256) {
  RecordsFilter filter;
  filter.since = since;
  filter.filePath = filePath;
  filter.fileSha256 = sha256;
  return filter;
}

inline ChipResult Result(const std::string& time, ChipResultState state, std::optional<std::int64_t> serial) {
  ChipResult r;
  r.time = time;
  r.port = "COM1";
  r.chip = "CY8C27243";
  r.serial = serial;
  r.state = state;
  r.kind = state == ChipResultState::Passed ? OutcomeKind::Success : OutcomeKind::Chip;
  r.message = state == ChipResultState::Passed ? "Program succesfull" : "Could not write";
  r.chipChecksum = 0x1a05;
  r.seconds = 1.25;
  return r;
}

// Each test runs against a fresh SQLite file and, when a server is given, a fresh PostgreSQL
// database: the two must behave alike.
class RecordsStoreTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "postgresql") QUORVEL_REQUIRE_POSTGRES();
    Fresh();
  }
  // Starts over on a new, empty database.
  void Fresh() {
    target_ = GetParam() == "postgresql" ? testing::CreatePostgresTestDatabase()
                                         : dir_.File("records-" + std::to_string(databases_++) + ".db");
  }
  std::unique_ptr<RecordsStore> Open() { return OpenRecordsStore(target_); }
  bool Postgres() const { return GetParam() == "postgresql"; }

  testing::TempDir dir_;
  std::string target_;
  int databases_ = 0;
};

// Runs SQL on the records behind our back, as another program (or another version) would:
// `target` is an SQLite file or a PostgreSQL URI. The rows the statements return, each column
// as text ("" for NULL). Fails the test when the SQL fails.
std::vector<std::vector<std::string>> RawSql(const std::string& target, const std::string& sql);

}  // namespace quorvel::production
