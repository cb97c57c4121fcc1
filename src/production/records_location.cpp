#include "records_location.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "records_store.h"

namespace quorvel::production {

namespace {

[[noreturn]] void Refuse(const std::filesystem::path& path, const std::string& why) {
  throw RecordsError(path.string() + ": " + why);
}

}  // namespace

std::filesystem::path SettingsFolder() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
    return std::filesystem::path(config) / "quorvel";
  if (const char* home = std::getenv("HOME"); home && *home == '/')
    return std::filesystem::path(home) / ".config" / "quorvel";
  return {};
}

void PreparePrivateFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder.parent_path(), ec);
  if (ec) Refuse(folder.parent_path(), ec.message());
  if (::mkdir(folder.c_str(), 0700) == 0) return;
  if (errno != EEXIST) Refuse(folder, std::strerror(errno));
  struct stat info{};
  if (::lstat(folder.c_str(), &info) != 0) Refuse(folder, std::strerror(errno));
  if (S_ISLNK(info.st_mode)) Refuse(folder, "is a symbolic link, not the settings folder itself");
  if (!S_ISDIR(info.st_mode)) Refuse(folder, "is not a folder");
  if (info.st_uid != ::geteuid()) Refuse(folder, "belongs to another user");
  // Records and settings are nobody else's business, whoever made the folder.
  if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
    Refuse(folder, std::strerror(errno));
}

void CheckDatabaseFile(const std::filesystem::path& file) {
  for (const std::string suffix : {"", "-wal", "-shm", "-journal"}) {
    const std::filesystem::path path = file.string() + suffix;
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0) {
      if (errno == ENOENT) continue;
      Refuse(path, std::strerror(errno));
    }
    if (S_ISLNK(info.st_mode)) Refuse(path, "is a symbolic link; give the database file itself");
    if (!S_ISREG(info.st_mode)) Refuse(path, "is not a regular file");
  }
}

}  // namespace quorvel::production
