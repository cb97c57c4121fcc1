/*
 * Finds the per-user settings folder, makes it private and reads files with the same distrust.
 * Both checks open first and then examine the descriptor, so a path swapped in between cannot
 * change the answer. Failures come back as text for the folder and as an error code for a file.
 */
#include "settings/settings_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace quorvel {

namespace {

std::string Describe(const std::filesystem::path& path, const char* what) {
  return path.string() + ": " + what;
}

}  // namespace

std::filesystem::path SettingsFolderPath() {
  // The base directory rules: a relative $XDG_CONFIG_HOME is ignored.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
    return std::filesystem::path(config) / "quorvel";
  if (const char* home = std::getenv("HOME"); home && *home == '/')
    return std::filesystem::path(home) / ".config" / "quorvel";
  return {};
}

bool MakePrivateFolder(const std::filesystem::path& folder, std::string& error) {
  // An error here needs no report: if the parent is still missing, the mkdir below fails and gives
  // the reason.
  std::error_code ignored;
  std::filesystem::create_directories(folder.parent_path(), ignored);
  // EEXIST only says that the name is taken, perhaps by a file or a symlink; the open below
  // settles which.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = Describe(folder, std::strerror(errno));
    return false;
  }
  // Checked through a descriptor of the folder itself, so what is checked is what is used.
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    error = Describe(folder, errno == ELOOP || errno == ENOTDIR ? "not a folder (a symlink?)"
                                                                : std::strerror(errno));
    return false;
  }
  struct stat info {};
  const bool statted = fstat(fd, &info) == 0;
  bool ok = statted && info.st_uid == geteuid();
  // The mask picks the group and other bits: 0755 leaves 055 and is tightened, 0700 leaves 0 and
  // is not touched.
  if (ok && (info.st_mode & 077) != 0) ok = fchmod(fd, 0700) == 0;
  close(fd);
  if (!statted) {
    error = Describe(folder, std::strerror(errno));
    return false;
  }
  if (!ok) {
    error = Describe(folder, info.st_uid != geteuid() ? "belongs to another user"
                                                      : "cannot be made private (0700)");
    return false;
  }
  return true;
}

std::filesystem::path PrivateSettingsFolder(std::string& error) {
  const std::filesystem::path folder = SettingsFolderPath();
  if (folder.empty()) {
    error = "no settings folder: neither XDG_CONFIG_HOME nor HOME is an absolute path";
    return {};
  }
  return MakePrivateFolder(folder, error) ? folder : std::filesystem::path{};
}

std::error_code ReadPrivateFile(const std::filesystem::path& path, std::string& contents,
                                std::size_t limit) {
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, so the regular-file test
  // below gets to refuse it. When the open fails, `contents` keeps its old value.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {errno, std::generic_category()};
  struct stat info {};
  std::error_code result;
  if (fstat(fd, &info) != 0)
    result = {errno, std::generic_category()};
  else if (!S_ISREG(info.st_mode))
    result = std::make_error_code(std::errc::invalid_argument);
  else if (info.st_uid != geteuid())
    result = std::make_error_code(std::errc::permission_denied);
  else if (static_cast<std::size_t>(info.st_size) > limit)
    result = std::make_error_code(std::errc::file_too_large);
  contents.clear();
  char buffer[4096];
  // A file refused above is never read, and `contents` is then empty.
  while (!result) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) result = {errno, std::generic_category()};
    if (got <= 0) break;
    contents.append(buffer, static_cast<std::size_t>(got));
    // The size is tested again because the file can grow after fstat. On this error `contents`
    // still holds what was read, up to one buffer past the limit.
    if (contents.size() > limit) result = std::make_error_code(std::errc::file_too_large);
  }
  close(fd);
  return result;
}

}  // namespace quorvel
