#pragma once

#include <filesystem>

namespace quorvel::production {

// A database file we may open and write: absent, or a regular file that is no symbolic link;
// the same for the journal files SQLite keeps beside it. Throws RecordsError otherwise.
void CheckDatabaseFile(const std::filesystem::path& file);

}  // namespace quorvel::production
