#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>

namespace quorvel::production {

// The SQLite calls the records make, taken from the library when records are first opened:
// a command that keeps no records (identify, read, verify, ...) never loads it.
struct SqliteLibrary {
  decltype(&::sqlite3_open_v2) open;
  decltype(&::sqlite3_close) close;
  decltype(&::sqlite3_busy_handler) busyHandler;
  decltype(&::sqlite3_exec) exec;
  decltype(&::sqlite3_errcode) errcode;
  decltype(&::sqlite3_errmsg) errmsg;
  decltype(&::sqlite3_errstr) errstr;
  decltype(&::sqlite3_free) free;
  decltype(&::sqlite3_prepare_v2) prepare;
  decltype(&::sqlite3_finalize) finalize;
  decltype(&::sqlite3_step) step;
  decltype(&::sqlite3_column_count) columnCount;
  decltype(&::sqlite3_column_text) columnText;
  decltype(&::sqlite3_changes64) changes;
  decltype(&::sqlite3_bind_int64) bindInt64;
  decltype(&::sqlite3_bind_double) bindDouble;
  decltype(&::sqlite3_bind_text) bindText;
  decltype(&::sqlite3_bind_null) bindNull;
  decltype(&::sqlite3_wal_checkpoint_v2) walCheckpoint;
};

// The library Debian ships in libsqlite3-0, loaded on the first call. Throws RecordsError,
// saying what to install, when it cannot be loaded.
const SqliteLibrary& Sqlite();

// Loads the library of that name, for Sqlite() and its test; throws RecordsError.
std::unique_ptr<SqliteLibrary> LoadSqlite(const std::string& soname);

}  // namespace quorvel::production
