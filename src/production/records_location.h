#pragma once

#include <filesystem>

namespace quorvel::production {

// Whose records a run keeps when it names no store of its own.
enum class RecordsFor {
  Production,  // production.db in the settings folder
  Simulation,  // simulation.db there: simulated units never mix with the real line's records
               // nor spend its serial numbers
};

const char* RecordsFileName(RecordsFor purpose);  // "production.db", "simulation.db"

// The records file of the private settings folder for `purpose`; throws RecordsError when
// there is no such folder.
std::filesystem::path DefaultRecordsFile(RecordsFor purpose);

// A database file we may open and write: absent, or a regular file that is no symbolic link;
// the same for the journal files SQLite keeps beside it. Throws RecordsError otherwise.
void CheckDatabaseFile(const std::filesystem::path& file);

}  // namespace quorvel::production
