#include "records_schema.h"

#include <string_view>

#include "lease_holder.h"

namespace quorvel::production {

namespace {

// Version 1, in both dialects: each {name} stands for the dialect's own spelling.
constexpr std::string_view kVersion1 = R"sql(
CREATE TABLE runs (
  id {row id},
  started_at TEXT NOT NULL,
  host TEXT NOT NULL,
  file_path TEXT NOT NULL,
  file_sha256 TEXT NOT NULL,
  file_checksum INTEGER,
  options TEXT NOT NULL
);
CREATE TABLE chips (
  id {row id},
  run_id {integer} NOT NULL REFERENCES runs(id),
  time TEXT NOT NULL,
  port TEXT NOT NULL,
  chip TEXT NOT NULL,
  serial {integer} UNIQUE,
  state TEXT NOT NULL,
  kind TEXT NOT NULL,
  message TEXT NOT NULL,
  chip_checksum INTEGER,
  seconds {real} NOT NULL
);
CREATE INDEX chips_by_time ON chips(time);
{serial counter}
)sql";

// Version 2: a counter per sequence, a row updated in the number's own transaction (a server
// sequence would skip numbers after a crash); NULL once the sequence can go no further. The
// one counter of version 1 becomes the sequence "default". A number is unique within its
// sequence; a result without one is known again by its run, port, end and duration, so that a
// result written a second time (after an outage) is not counted twice.
constexpr std::string_view kVersion2Common = R"sql(
CREATE TABLE serial_sequences (
  name TEXT PRIMARY KEY,
  next {integer}
);
{old counter}
ALTER TABLE runs ADD COLUMN job_name TEXT NOT NULL DEFAULT '';
ALTER TABLE runs ADD COLUMN job_checksum TEXT NOT NULL DEFAULT '';
ALTER TABLE runs ADD COLUMN lot TEXT NOT NULL DEFAULT '';
ALTER TABLE runs ADD COLUMN operator TEXT NOT NULL DEFAULT '';
{numbers per sequence}
CREATE UNIQUE INDEX chips_once ON chips(run_id, port, time, seconds) WHERE serial IS NULL;
CREATE INDEX runs_by_job ON runs(job_checksum);
{version table}
)sql";

// Version 3: each run's lease on the serial numbers it took and has no result for yet: the
// process that holds it and when it runs out. The runs of older records get one from the
// upgrade, held by no process, so that a program of the older version still at work finishes
// its chip before a later run takes the number for stopped.
constexpr std::string_view kVersion3 = R"sql(
ALTER TABLE runs ADD COLUMN lease_host TEXT;
ALTER TABLE runs ADD COLUMN lease_system TEXT;
ALTER TABLE runs ADD COLUMN lease_pid {integer};
ALTER TABLE runs ADD COLUMN lease_started TEXT;
ALTER TABLE runs ADD COLUMN lease_until {integer};
UPDATE runs SET lease_until = {clock} + {lease seconds};
CREATE INDEX chips_taken ON chips(run_id) WHERE state = 'taken';
)sql";

// SQLite cannot drop a column's UNIQUE in place: the chips move to a new table.
constexpr std::string_view kSqliteNumbersPerSequence = R"sql(
CREATE TABLE chips_2 (
  id INTEGER PRIMARY KEY,
  run_id INTEGER NOT NULL REFERENCES runs(id),
  time TEXT NOT NULL,
  port TEXT NOT NULL,
  chip TEXT NOT NULL,
  sequence TEXT,
  serial INTEGER,
  state TEXT NOT NULL,
  kind TEXT NOT NULL,
  message TEXT NOT NULL,
  chip_checksum INTEGER,
  seconds REAL NOT NULL,
  UNIQUE (sequence, serial)
);
INSERT INTO chips_2 (id, run_id, time, port, chip, sequence, serial, state, kind, message,
                     chip_checksum, seconds)
  SELECT id, run_id, time, port, chip, CASE WHEN serial IS NULL THEN NULL ELSE 'default' END,
         serial, state, kind, message, chip_checksum, seconds FROM chips;
DROP TABLE chips;
ALTER TABLE chips_2 RENAME TO chips;
CREATE INDEX chips_by_time ON chips(time);
)sql";

constexpr std::string_view kPostgresNumbersPerSequence = R"sql(
ALTER TABLE chips ADD COLUMN sequence TEXT;
UPDATE chips SET sequence = 'default' WHERE serial IS NOT NULL;
ALTER TABLE chips DROP CONSTRAINT chips_serial_key;
ALTER TABLE chips ADD CONSTRAINT chips_sequence_serial_key UNIQUE (sequence, serial);
)sql";

std::string Spelling(SqlDialect dialect, std::string_view name) {
  const bool sqlite = dialect == SqlDialect::Sqlite;
  if (name == "row id") return sqlite ? "INTEGER PRIMARY KEY" : "BIGSERIAL PRIMARY KEY";
  if (name == "integer") return sqlite ? "INTEGER" : "BIGINT";
  if (name == "real") return sqlite ? "REAL" : "DOUBLE PRECISION";
  if (name == "serial counter")
    return sqlite ? "CREATE TABLE serial_counter (only INTEGER PRIMARY KEY CHECK (only = 1), "
                    "next INTEGER NOT NULL);"
                  : "CREATE SEQUENCE serial_numbers MINVALUE 0;";
  // A counter that never handed out a number waited for the first run's start.
  if (name == "old counter")
    return sqlite ? "INSERT INTO serial_sequences (name, next) "
                    "SELECT 'default', next FROM serial_counter;\n"
                    "DROP TABLE serial_counter;"
                  : "INSERT INTO serial_sequences (name, next) "
                    "SELECT 'default', last_value + 1 FROM serial_numbers WHERE is_called;\n"
                    "DROP SEQUENCE serial_numbers;";
  if (name == "version table")
    return sqlite ? "" : "CREATE TABLE records_version (version INTEGER NOT NULL);\n"
                         "INSERT INTO records_version (version) VALUES (2);";
  if (name == "clock") return std::string(RecordsClock(dialect));
  if (name == "lease seconds") return std::to_string(kLeaseSeconds);
  if (name == "numbers per sequence")
    return std::string(sqlite ? kSqliteNumbersPerSequence : kPostgresNumbersPerSequence);
  return std::string(name);
}

// The template with every {name} replaced by its spelling in `dialect`.
std::string InDialect(std::string_view sql, SqlDialect dialect) {
  std::string text;
  while (!sql.empty()) {
    const std::size_t open = sql.find('{');
    if (open == std::string_view::npos) break;
    const std::size_t close = sql.find('}', open);
    text += sql.substr(0, open);
    text += Spelling(dialect, sql.substr(open + 1, close - open - 1));
    sql.remove_prefix(close + 1);
  }
  return text += sql;
}

}  // namespace

std::string_view RecordsClock(SqlDialect dialect) {
  return dialect == SqlDialect::Sqlite ? "CAST(strftime('%s', 'now') AS INTEGER)"
                                       : "CAST(EXTRACT(EPOCH FROM now()) AS BIGINT)";
}

std::vector<std::string> UpgradeSql(SqlDialect dialect, int from) {
  std::vector<std::string> steps;
  if (from < 1) steps.push_back(InDialect(kVersion1, dialect));
  if (from < 2) steps.push_back(InDialect(kVersion2Common, dialect));
  if (from < 3) steps.push_back(InDialect(kVersion3, dialect));
  // The version itself: in the file's header for SQLite, in a table of one row for PostgreSQL.
  steps.push_back(dialect == SqlDialect::Sqlite
                      ? "PRAGMA user_version = " + std::to_string(kRecordsVersion)
                      : "UPDATE records_version SET version = " + std::to_string(kRecordsVersion));
  return steps;
}

}  // namespace quorvel::production
