#pragma once

#include <sqlite3.h>

#include <string>

// What an SQLite records file holds, read beside the program that writes it, as another
// program would.
namespace quorvel::testing {

// The runs the file holds; -1 when it cannot be read.
inline int RunsRecorded(const std::string& db) {
  sqlite3* handle = nullptr;
  int runs = -1;
  if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, "SELECT count(*) FROM runs", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
      runs = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
  }
  sqlite3_close(handle);
  return runs;
}

}  // namespace quorvel::testing
