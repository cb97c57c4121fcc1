#include "records_schema.h"

#include <string_view>

namespace quorvel::production {

namespace {

// The tables in both dialects: each {name} stands for the dialect's own spelling.
constexpr std::string_view kTables = R"sql(
CREATE TABLE IF NOT EXISTS runs (
  id {row id},
  started_at TEXT NOT NULL,
  host TEXT NOT NULL,
  file_path TEXT NOT NULL,
  file_sha256 TEXT NOT NULL,
  file_checksum INTEGER,
  options TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS chips (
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
CREATE INDEX IF NOT EXISTS chips_by_time ON chips(time);
{serial counter}
)sql";

std::string_view Spelling(SqlDialect dialect, std::string_view name) {
  const bool sqlite = dialect == SqlDialect::Sqlite;
  if (name == "row id") return sqlite ? "INTEGER PRIMARY KEY" : "BIGSERIAL PRIMARY KEY";
  if (name == "integer") return sqlite ? "INTEGER" : "BIGINT";
  if (name == "real") return sqlite ? "REAL" : "DOUBLE PRECISION";
  if (name == "serial counter")
    return sqlite ? "CREATE TABLE IF NOT EXISTS serial_counter (\n"
                    "  only INTEGER PRIMARY KEY CHECK (only = 1),\n"
                    "  next INTEGER NOT NULL\n"
                    ");"
                  : "CREATE SEQUENCE IF NOT EXISTS serial_numbers MINVALUE 0;";
  return name;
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

std::string SchemaSql(SqlDialect dialect) { return InDialect(kTables, dialect); }

}  // namespace quorvel::production
