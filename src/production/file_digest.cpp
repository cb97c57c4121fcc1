#include "file_digest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace quorvel::production {

std::string FileSha256(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  struct stat info{};
  std::string digestText;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // Only a regular file has contents to name; a FIFO or a device would hang or never end.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && context &&
      EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1) {
    unsigned char buffer[1 << 16];
    ssize_t count = 0;
    bool ok = true;
    while ((count = ::read(fd, buffer, sizeof buffer)) > 0)
      ok = ok && EVP_DigestUpdate(context.get(), buffer, static_cast<std::size_t>(count)) == 1;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (ok && count == 0 && EVP_DigestFinal_ex(context.get(), digest, &length) == 1) {
      static constexpr char kDigits[] = "0123456789abcdef";
      for (unsigned int i = 0; i < length; ++i) {
        digestText += kDigits[digest[i] >> 4];
        digestText += kDigits[digest[i] & 0xf];
      }
    }
  }
  ::close(fd);
  return digestText;
}

}  // namespace quorvel::production
