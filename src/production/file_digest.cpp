#include "file_digest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "crypto_library.h"

namespace quorvel::production {

namespace {

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

DigestContext StartSha256() {
  const CryptoLibrary& crypto = Crypto();
  DigestContext context(crypto.newDigestContext(), crypto.freeDigestContext);
  if (context && crypto.digestInit(context.get(), crypto.sha256(), nullptr) != 1) context.reset();
  return context;
}

// The digest in lower-case hex; empty when it cannot be had.
std::string FinishHex(EVP_MD_CTX* context) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (Crypto().digestFinal(context, digest, &length) != 1) return {};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text += kDigits[digest[i] >> 4];
    text += kDigits[digest[i] & 0xf];
  }
  return text;
}

}  // namespace

std::string FileSha256(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  struct stat info{};
  std::string digestText;
  DigestContext context = StartSha256();
  // Only a regular file has contents to name; a FIFO or a device would hang or never end.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && context) {
    unsigned char buffer[1 << 16];
    ssize_t count = 0;
    bool ok = true;
    while ((count = ::read(fd, buffer, sizeof buffer)) > 0)
      ok = ok && Crypto().digestUpdate(context.get(), buffer, static_cast<std::size_t>(count)) == 1;
    if (ok && count == 0) digestText = FinishHex(context.get());
  }
  ::close(fd);
  return digestText;
}

std::string Sha256Hex(std::string_view bytes) {
  DigestContext context = StartSha256();
  if (!context || Crypto().digestUpdate(context.get(), bytes.data(), bytes.size()) != 1) return {};
  return FinishHex(context.get());
}

}  // namespace quorvel::production
