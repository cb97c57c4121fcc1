#pragma once

#include <filesystem>
#include <memory>

#include "records_store.h"

namespace quorvel::production {

// The embedded store: one SQLite file in WAL mode, so a reader (the report) never blocks a
// running line and every committed result survives a crash. Several processes may share the
// file; a serial number is taken under SQLite's write lock.
std::unique_ptr<RecordsStore> OpenSqliteStore(const std::filesystem::path& file, RecordsAccess access);

}  // namespace quorvel::production
