#include "files/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quorvel {

UniqueFd OpenRegularFile(const std::string& path) {
  if (path.empty()) return {};
  // Without O_NONBLOCK, opening a FIFO waits for a writer; the type is known only once open.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (!fd.Valid() || ::fstat(fd.Get(), &info) != 0) return {};
  if (!S_ISREG(info.st_mode)) {
    fd = {};
    errno = S_ISDIR(info.st_mode) ? EISDIR : ENXIO;
    return {};
  }
  const int flags = ::fcntl(fd.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return {};
  return fd;
}

std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t limit) {
  const UniqueFd fd = OpenRegularFile(path);
  if (!fd.Valid()) return std::nullopt;
  std::string bytes(limit, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd.Get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    // The file ended before the limit; the resize below drops the unused zeros.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace quorvel
