#include "file_digest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sha256.h"

namespace quorvel::production {

std::string FileSha256(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  struct stat info{};
  std::string digestText;
  // Only a regular file has contents to name; a FIFO or a device would hang or never end.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    Sha256 digest;
    unsigned char buffer[1 << 16];
    ssize_t count = 0;
    while ((count = ::read(fd, buffer, sizeof buffer)) > 0) digest.Update(buffer, static_cast<std::size_t>(count));
    if (count == 0) digestText = digest.FinishHex();
  }
  ::close(fd);
  return digestText;
}

std::string Sha256Hex(std::string_view bytes) {
  Sha256 digest;
  digest.Update(bytes.data(), bytes.size());
  return digest.FinishHex();
}

}  // namespace quorvel::production
