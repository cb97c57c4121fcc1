#include "files/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace quorvel {

UniqueFd OpenRegularFile(const std::string& path) {
  if (path.empty()) return {};
  // Without O_NONBLOCK, opening a FIFO waits for a writer; the type is known only once open.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (!fd.Valid() || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  const int flags = ::fcntl(fd.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return {};
  return fd;
}

}  // namespace quorvel
