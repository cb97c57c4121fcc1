#include "hexfile/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>

namespace quorvel {

namespace {

std::error_code LastError() { return {errno, std::generic_category()}; }

// A name beside the target that no other save, in this process or another, is using.
std::string TemporaryNameFor(const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  std::filesystem::path name = target;
  name.replace_filename("." + target.filename().string() + ".tmp-" + std::to_string(getpid()) +
                        "-" + std::to_string(counter++));
  return name.string();
}

std::error_code WriteAll(int fd, std::string_view contents) {
  while (!contents.empty()) {
    const ssize_t written = write(fd, contents.data(), contents.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    contents.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::error_code FillAndClose(int fd, std::string_view contents, const char* existingTarget) {
  std::error_code error = WriteAll(fd, contents);
  struct stat old {};
  // A replaced file keeps its permissions; a new one gets the usual 0666 less the umask.
  if (!error && stat(existingTarget, &old) == 0 && fchmod(fd, old.st_mode & 07777) != 0)
    error = LastError();
  if (!error && fsync(fd) != 0) error = LastError();
  if (close(fd) != 0 && !error) error = LastError();
  return error;
}

// The rename itself reaches the disk only with the folder; a failure here leaves the complete
// new file in place, so it is not worth failing the save for.
void SyncFolderOf(const std::filesystem::path& target) {
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

std::error_code WriteFileAtomically(const std::string& path, std::string_view contents) {
  std::filesystem::path target(path);
  if (!target.has_filename()) return std::make_error_code(std::errc::is_a_directory);
  // Saving through a link replaces the file it points to, not the link.
  std::error_code ignored;
  if (std::filesystem::is_symlink(target, ignored)) {
    std::filesystem::path resolved = std::filesystem::weakly_canonical(target, ignored);
    if (!ignored) target = std::move(resolved);
  }

  // Renaming would replace even a read-only file; refuse it as truncating it would have.
  if (access(target.c_str(), F_OK) == 0 && access(target.c_str(), W_OK) != 0) return LastError();

  std::string temporary;
  int fd = -1;
  do {
    temporary = TemporaryNameFor(target);
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EEXIST);
  if (fd < 0) return LastError();

  std::error_code error = FillAndClose(fd, contents, target.c_str());
  if (!error && rename(temporary.c_str(), target.c_str()) != 0) error = LastError();
  if (error) {
    unlink(temporary.c_str());
    return error;
  }
  SyncFolderOf(target);
  return {};
}

}  // namespace quorvel
