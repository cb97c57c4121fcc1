/*
 * Picks the default SQLite file for a run's purpose and checks a database path together with its
 * companion files, reporting trouble as RecordsError.
 */
#include "records_location.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "records_store.h"
#include "settings/settings_folder.h"

namespace quorvel::production {

namespace {

[[noreturn]] void Refuse(const std::filesystem::path& path, const std::string& why) {
  throw RecordsError(path.string() + ": " + why);
}

}  // namespace

const char* RecordsFileName(RecordsFor purpose) {
  return purpose == RecordsFor::Simulation ? "simulation.db" : "production.db";
}

std::filesystem::path DefaultRecordsFile(RecordsFor purpose) {
  std::string error;
  const std::filesystem::path folder = PrivateSettingsFolder(error);
  if (folder.empty()) throw RecordsError(error);
  return folder / RecordsFileName(purpose);
}

void CheckDatabaseFile(const std::filesystem::path& file) {
  for (const std::string suffix : {"", "-wal", "-shm", "-journal"}) {
    const std::filesystem::path path = file.string() + suffix;
    struct stat info{};
    // lstat examines a link itself where stat would follow it; without it the symbolic link test
    // below could not match, and a dangling link would pass as absent.
    if (::lstat(path.c_str(), &info) != 0) {
      // ENOENT alone counts as absent, so a database not created yet passes; another errno, such
      // as EACCES, refuses the path.
      if (errno == ENOENT) continue;
      Refuse(path, std::strerror(errno));
    }
    if (S_ISLNK(info.st_mode)) Refuse(path, "is a symbolic link; give the database file itself");
    if (!S_ISREG(info.st_mode)) Refuse(path, "is not a regular file");
  }
}

}  // namespace quorvel::production
