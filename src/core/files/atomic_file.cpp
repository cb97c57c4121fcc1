#include "files/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <variant>

#include "files/kept_attributes.h"
#include "files/save_target.h"
#include "files/temporary_name.h"

namespace quorvel {

namespace {

std::error_code LastError() { return {errno, std::generic_category()}; }

std::error_code WriteAll(int fd, std::string_view contents) {
  while (!contents.empty()) {
    const ssize_t written = ::write(fd, contents.data(), contents.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    contents.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// The new file, not yet in place. Unnamed where the file system allows it, so that a crash
// before it is complete leaves nothing behind; else under a temporary name beside the target.
struct NewFile {
  UniqueFd fd;
  std::string temporaryName;  // empty for an unnamed file
};

std::variant<NewFile, std::error_code> CreateNewFile(const SaveTarget& target, mode_t mode) {
  NewFile file;
  file.fd = UniqueFd(::openat(target.folder.Get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
  if (file.fd.Valid()) return file;
  // Only a file system without unnamed files gets a named one; a refusal stays a refusal.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return LastError();
  for (;;) {
    file.temporaryName = TemporaryNameFor(target.name);
    file.fd = UniqueFd(::openat(target.folder.Get(), file.temporaryName.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (file.fd.Valid()) return file;
    if (errno != EEXIST) return LastError();
  }
}

// Gives the unnamed file `fd` the name `name` in `folder`.
int LinkUnnamed(int fd, int folder, const char* name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), folder, name, AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno == EEXIST) return -1;
  // Without /proc; needs CAP_DAC_READ_SEARCH, which root has.
  return ::linkat(fd, "", folder, name, AT_EMPTY_PATH);
}

// Puts the complete file in the target's place in one step.
std::error_code LinkIn(NewFile& file, const SaveTarget& target) {
  const int folder = target.folder.Get();
  if (file.temporaryName.empty()) {
    if (!target.existing) {
      if (LinkUnnamed(file.fd.Get(), folder, target.name.c_str()) == 0) return {};
      if (errno != EEXIST) return LastError();
      // Someone made the file meanwhile: replace it as any other.
    }
    // rename() is the only way to replace a name in one step, and it needs a name to move.
    for (;;) {
      file.temporaryName = TemporaryNameFor(target.name);
      if (LinkUnnamed(file.fd.Get(), folder, file.temporaryName.c_str()) == 0) break;
      if (errno != EEXIST) {
        file.temporaryName.clear();
        return LastError();
      }
    }
  }
  if (::renameat(folder, file.temporaryName.c_str(), folder, target.name.c_str()) != 0)
    return LastError();
  file.temporaryName.clear();
  return {};
}

std::error_code Fill(NewFile& file, const SaveTarget& target, std::string_view contents) {
  if (std::error_code error = WriteAll(file.fd.Get(), contents)) return error;
  if (target.existing) {
    if (std::error_code error = TakeOverAttributes(file.fd.Get(), target)) return error;
  }
  if (::fsync(file.fd.Get()) != 0) return LastError();
  return LinkIn(file, target);
}

// Where `path` would be saved, and the new file for it: every refusal a save can meet before
// its bytes are written.
struct PreparedSave {
  SaveTarget target;
  NewFile file;
};

std::variant<PreparedSave, std::error_code> PrepareSave(const std::string& path, mode_t mode) {
  auto resolved = ResolveSaveTarget(path);
  if (auto* error = std::get_if<std::error_code>(&resolved)) return *error;
  PreparedSave save{std::move(std::get<SaveTarget>(resolved)), {}};
  const SaveTarget& target = save.target;

  // Renaming would replace even a read-only file; refuse it as truncating it would have.
  if (target.existing &&
      ::faccessat(target.folder.Get(), target.name.c_str(), W_OK, AT_EACCESS) != 0)
    return LastError();

  auto created = CreateNewFile(target, mode);
  if (auto* error = std::get_if<std::error_code>(&created)) {
    if (*error == std::errc::permission_denied && target.existing)
      return make_error_code(SaveRefusal::FolderNotWritable);
    return *error;
  }
  save.file = std::move(std::get<NewFile>(created));
  return save;
}

void Discard(const PreparedSave& save) {
  if (!save.file.temporaryName.empty())
    ::unlinkat(save.target.folder.Get(), save.file.temporaryName.c_str(), 0);
}

}  // namespace

std::error_code CheckSaveTarget(const std::string& path) {
  auto prepared = PrepareSave(path, 0600);
  if (auto* error = std::get_if<std::error_code>(&prepared)) return *error;
  Discard(std::get<PreparedSave>(prepared));
  return {};
}

std::error_code WriteFileAtomically(const std::string& path, std::string_view contents,
                                    mode_t newFileMode) {
  auto prepared = PrepareSave(path, newFileMode);
  if (auto* error = std::get_if<std::error_code>(&prepared)) return *error;
  PreparedSave& save = std::get<PreparedSave>(prepared);
  const SaveTarget& target = save.target;
  NewFile& file = save.file;
  // What a save of this file that was killed between naming its new file and renaming it
  // left behind goes with this one.
  RemoveLeftoverTemporaries(target.folder.Get(), target.name);

  const std::error_code error = Fill(file, target, contents);
  Discard(save);
  if (error) return error;
  if (file.fd.Close() != 0) return LastError();
  // The new name reaches the disk only with the folder: until that is flushed, a power cut can
  // still bring back the old file or no file at all, so the save is not done.
  if (::fsync(target.folder.Get()) != 0) return LastError();
  return {};
}

}  // namespace quorvel
