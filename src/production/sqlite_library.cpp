/*
 * Loads the SQLite library at run time and fills a table of its functions, so the program does not
 * need it to start. Sqlite() makes the table once for the whole process, under a lock, and
 * LoadSqlite does the opening and the look-up of each symbol.
 */
#include "sqlite_library.h"

#include <mutex>

#include "records_store.h"
#include "common/shared_library.h"

namespace quorvel::production {

namespace {

// The run-time library's name; the plain libsqlite3.so usually comes only with the development
// package.
constexpr const char* kSoname = "libsqlite3.so.0";

// The pointer's type comes from the field, and so from sqlite3.h. The compiler cannot check that
// the name given belongs to that field.
template <typename Function>
void Resolve(void* library, const char* name, Function& function) {
  if (!ResolveSymbol(library, name, function))
    throw RecordsError(std::string("the SQLite library lacks ") + name);
}

}  // namespace

std::unique_ptr<SqliteLibrary> LoadSqlite(const std::string& soname) {
  std::string why;
  void* library = OpenSharedLibrary(soname, why);
  if (!library)
    throw RecordsError("records in SQLite need its library " + soname +
                       " (Debian's package libsqlite3-0): " + why);
  // Returned only when every symbol was found, so callers need not test a pointer; a library
  // lacking one, such as sqlite3_changes64, is refused by name.
  auto sqlite = std::make_unique<SqliteLibrary>();
  Resolve(library, "sqlite3_open_v2", sqlite->open);
  Resolve(library, "sqlite3_close", sqlite->close);
  Resolve(library, "sqlite3_busy_handler", sqlite->busyHandler);
  Resolve(library, "sqlite3_exec", sqlite->exec);
  Resolve(library, "sqlite3_errcode", sqlite->errcode);
  Resolve(library, "sqlite3_errmsg", sqlite->errmsg);
  Resolve(library, "sqlite3_errstr", sqlite->errstr);
  Resolve(library, "sqlite3_free", sqlite->free);
  Resolve(library, "sqlite3_prepare_v2", sqlite->prepare);
  Resolve(library, "sqlite3_finalize", sqlite->finalize);
  Resolve(library, "sqlite3_step", sqlite->step);
  Resolve(library, "sqlite3_column_count", sqlite->columnCount);
  Resolve(library, "sqlite3_column_text", sqlite->columnText);
  Resolve(library, "sqlite3_changes64", sqlite->changes);
  Resolve(library, "sqlite3_bind_int64", sqlite->bindInt64);
  Resolve(library, "sqlite3_bind_double", sqlite->bindDouble);
  Resolve(library, "sqlite3_bind_text", sqlite->bindText);
  Resolve(library, "sqlite3_bind_null", sqlite->bindNull);
  Resolve(library, "sqlite3_wal_checkpoint_v2", sqlite->walCheckpoint);
  return sqlite;
}

const SqliteLibrary& Sqlite() {
  static std::mutex mutex;
  static std::unique_ptr<SqliteLibrary> loaded;
  std::lock_guard lock(mutex);
  // Tried again on the next call when it failed: the package may be installed meanwhile.
  if (!loaded) loaded = LoadSqlite(kSoname);
  // The reference outlives the lock because a loaded table is not replaced.
  return *loaded;
}

}  // namespace quorvel::production
