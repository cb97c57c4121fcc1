#include "files/kept_attributes.h"

#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "common/shared_library.h"

namespace quorvel {

namespace {

std::error_code LastError() { return {errno, std::generic_category()}; }

// The libacl calls a save over a file makes, taken from Debian's libacl1 at the first one: a
// command that replaces no file never loads it.
struct AclLibrary {
  decltype(&::acl_get_file) getFile;
  decltype(&::acl_get_fd) getFd;
  decltype(&::acl_set_fd) setFd;
  decltype(&::acl_free) free;
};

// Null when the library cannot be had: then no list can be kept.
const AclLibrary* Acl() {
  static const std::optional<AclLibrary> loaded = []() -> std::optional<AclLibrary> {
    std::string why;
    void* library = OpenSharedLibrary("libacl.so.1", why);
    AclLibrary acl{};
    if (!library || !ResolveSymbol(library, "acl_get_file", acl.getFile) ||
        !ResolveSymbol(library, "acl_get_fd", acl.getFd) ||
        !ResolveSymbol(library, "acl_set_fd", acl.setFd) || !ResolveSymbol(library, "acl_free", acl.free))
      return std::nullopt;
    return acl;
  }();
  return loaded ? &*loaded : nullptr;
}

// The replaced file's access control list onto the new file. A plain file's list is its mode
// bits, which makes the new file plain too, whatever its folder's default list gave it.
std::error_code KeepAccessControlList(int fd, const SaveTarget& target) {
  UniqueFd old(::openat(target.folder.Get(), target.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat now {};
  // The file we meant is gone from its name: the save replaces whatever is there now, and
  // has nothing more to keep.
  if (!old.Valid() || ::fstat(old.Get(), &now) != 0 || now.st_dev != target.existing->st_dev ||
      now.st_ino != target.existing->st_ino)
    return {};
  // A descriptor opened only for its path reads no extended attributes; its /proc name does,
  // without needing to read the file. Without /proc, the file opened for reading does.
  const AclLibrary* library = Acl();
  if (!library) return make_error_code(SaveRefusal::AclNotKept);
  const std::string self = "/proc/self/fd/" + std::to_string(old.Get());
  acl_t acl = library->getFile(self.c_str(), ACL_TYPE_ACCESS);
  if (acl == nullptr && errno == ENOENT) {
    const UniqueFd readable(::openat(target.folder.Get(), target.name.c_str(),
                                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened {};
    if (readable.Valid() && ::fstat(readable.Get(), &opened) == 0 && opened.st_ino == now.st_ino &&
        opened.st_dev == now.st_dev)
      acl = library->getFd(readable.Get());
    else
      errno = EACCES;
  }
  if (acl == nullptr) {
    if (errno == ENOTSUP) return {};  // a file system without lists: the mode was everything
    return make_error_code(SaveRefusal::AclNotKept);
  }
  const int set = library->setFd(fd, acl);
  library->free(acl);
  if (set != 0) return make_error_code(SaveRefusal::AclNotKept);
  return {};
}

}  // namespace

std::error_code TakeOverAttributes(int fd, const SaveTarget& target) {
  const struct stat& old = *target.existing;
  // Owner and group first: a change of owner clears the set-id bits that fchmod then gives back.
  if (::fchown(fd, old.st_uid, old.st_gid) != 0 &&
      ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
    // Neither the owner nor the group may be given (we are not root): the file stays ours.
  }
  if (::fchmod(fd, old.st_mode & 07777) != 0) return LastError();
  return KeepAccessControlList(fd, target);
}

}  // namespace quorvel
