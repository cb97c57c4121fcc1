/*
 * Walks a path one part at a time, holding a descriptor of the folder reached so far, and ends
 * with that folder, the last name and the stat of the file there, if any. Links are not left to
 * the kernel: each is checked and read, and its parts go to the front of the queue, so a link in
 * the middle of a path meets the same check as one at its end. The walk's own refusals come back
 * as SaveRefusal codes, failed calls as the system's error.
 */
#include "files/save_target.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <vector>

namespace quorvel {

namespace {

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

class SaveRefusalCategoryImpl : public std::error_category {
 public:
  const char* name() const noexcept override { return "save"; }
  std::string message(int value) const override {
    switch (static_cast<SaveRefusal>(value)) {
      case SaveRefusal::NotRegularFile:
        return "not a regular file";
      case SaveRefusal::PlantedLink:
        return "it is a link in a shared folder that belongs to another user, which is not "
               "followed";
      case SaveRefusal::FolderNotWritable:
        return "its folder is not writable (the file itself is, but a save writes the new file "
               "beside it and then swaps it in)";
      case SaveRefusal::PlantedFile:
        return "it is a file in a shared folder that belongs to another user, which is not "
               "written";
      case SaveRefusal::AclNotKept:
        return "its access control list could not be given to the new file, which would have "
               "changed who may read it";
    }
    // A value that no case names still gets a text.
    return "refused";
  }
};

std::error_code LastError() { return {errno, std::generic_category()}; }

// Empty parts are dropped: "/a//b/" gives "a" and "b". Leading and trailing slashes are lost with
// them, so the caller looks at those itself.
std::deque<std::string> Components(const std::string& path) {
  std::deque<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string::npos ? path.size() : slash;
    if (end > start) parts.emplace_back(path, start, end - start);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return parts;
}

// O_PATH asks for no read permission on the folder. With O_NOFOLLOW, a name that turned into a
// link after the walk looked at it fails to open instead of being followed.
UniqueFd OpenFolderPath(int at, const char* name) {
  return UniqueFd(::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The kernel's protected-symlinks and protected-regular rules: in a sticky, world-writable
// folder only links and files that we or the folder's owner made are used, so nobody can
// plant one there for us.
bool MayUse(const struct stat& entry, const struct stat& folder) {
  // Both bits are needed: a folder of mode 1777 is shared, one of 0777 or 1755 is not.
  const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
  return !shared || entry.st_uid == ::geteuid() || entry.st_uid == folder.st_uid;
}

std::optional<struct stat> StatOf(const UniqueFd& folder) {
  struct stat info {};
  if (::fstat(folder.Get(), &info) != 0) return std::nullopt;
  return info;
}

// The target once the walk has reached its folder.
std::variant<SaveTarget, std::error_code> Found(const UniqueFd& folder, const std::string& name,
                                               std::optional<struct stat> existing) {
  SaveTarget target;
  // The walk's O_PATH descriptor cannot be given to fsync, which the save calls on the folder at
  // its end, so the folder is opened again for reading.
  target.folder = UniqueFd(::openat(folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!target.folder.Valid()) return LastError();
  target.name = name;
  target.existing = existing;
  return target;
}

std::optional<std::string> ReadLink(int folder, const std::string& name) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = ::readlinkat(folder, name.c_str(), buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    // A result that fills the buffer may have been cut short, so only a shorter one counts; 256
    // bytes or more are read again with 512.
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

const std::error_category& SaveRefusalCategory() {
  // Error codes compare their categories by address, so all of them must share this one object.
  static const SaveRefusalCategoryImpl category;
  return category;
}

std::error_code make_error_code(SaveRefusal refusal) {
  return {static_cast<int>(refusal), SaveRefusalCategory()};
}

std::variant<SaveTarget, std::error_code> ResolveSaveTarget(const std::string& path) {
  if (path.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
  // "folder/" names no file to write.
  if (path.back() == '/') return make_error_code(SaveRefusal::NotRegularFile);

  UniqueFd folder = OpenFolderPath(AT_FDCWD, path.front() == '/' ? "/" : ".");
  if (!folder.Valid()) return LastError();
  std::deque<std::string> parts = Components(path);
  // Counted over the whole walk, so two links that point at each other end it with an error.
  int links = 0;
  while (!parts.empty()) {
    const std::string part = std::move(parts.front());
    parts.pop_front();
    // Last for now: a link in this place may add parts behind it, and the final name then comes
    // from its target.
    const bool last = parts.empty();
    if (part == "." || part == "..") {
      if (last) return make_error_code(SaveRefusal::NotRegularFile);
      // Taken from the folder really reached: after a link to /x/y, ".." is /x.
      if (part == "..") folder = OpenFolderPath(folder.Get(), "..");
      if (!folder.Valid()) return LastError();
      continue;
    }

    struct stat entry {};
    if (::fstatat(folder.Get(), part.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
      // Only the final name may be missing. A link to a file that does not exist yet gets here
      // too, and the new file is then made where the link points.
      if (errno == ENOENT && last) return Found(folder, part, std::nullopt);  // a new file
      return LastError();
    }
    if (S_ISLNK(entry.st_mode)) {
      if (++links > kMaxLinks) return std::make_error_code(std::errc::too_many_symbolic_link_levels);
      const std::optional<struct stat> folderStat = StatOf(folder);
      if (!folderStat) return LastError();
      if (!MayUse(entry, *folderStat)) return make_error_code(SaveRefusal::PlantedLink);
      const std::optional<std::string> target = ReadLink(folder.Get(), part);
      if (!target) return LastError();
      if (target->empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
      // A link to "folder/" ends in a folder, never a file.
      if (last && target->back() == '/') return make_error_code(SaveRefusal::NotRegularFile);
      std::deque<std::string> through = Components(*target);
      // With "c" still to come, a link to "x/y" leaves x, y, c. A relative target goes on from the
      // folder that holds the link, an absolute one from the root.
      parts.insert(parts.begin(), through.begin(), through.end());
      if (target->front() == '/') folder = OpenFolderPath(AT_FDCWD, "/");
      if (!folder.Valid()) return LastError();
      if (parts.empty()) return make_error_code(SaveRefusal::NotRegularFile);  // a link to "/"
      continue;
    }
    if (last) {
      if (!S_ISREG(entry.st_mode)) return make_error_code(SaveRefusal::NotRegularFile);
      const std::optional<struct stat> folderStat = StatOf(folder);
      if (!folderStat) return LastError();
      if (!MayUse(entry, *folderStat)) return make_error_code(SaveRefusal::PlantedFile);
      // The save later compares this entry's device and inode with what then stands at the name,
      // before it copies the access control list.
      return Found(folder, part, entry);
    }
    if (!S_ISDIR(entry.st_mode)) return std::make_error_code(std::errc::not_a_directory);
    folder = OpenFolderPath(folder.Get(), part.c_str());
    if (!folder.Valid()) return LastError();
  }
  return make_error_code(SaveRefusal::NotRegularFile);  // only "." and ".." parts: a folder
}

}  // namespace quorvel
