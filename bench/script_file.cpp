/*
 * Turns an exchange script into a flat byte string and back, and carries it through a file from
 * one process to another. Each count is four bytes, low byte first, and precedes what it counts:
 * the exchanges, then for each one its writes with their lengths and bytes, followed by the reply
 * length. The format has no version or field marks, so encoder and decoder must change together.
 * Writing reports failure by throwing, reading by an empty optional.
 */
#include "script_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace quorvel::bench {
namespace {

// Far more than any script the bench makes (a 256-block Program is some 36 kB): a file larger
// than this is not one of its scripts.
constexpr off_t kLargestFile = 16 * 1024 * 1024;

// 300 is stored as 44, 1, 0, 0. A count has to be below 2^32 to survive the trip.
void PutCount(std::vector<std::uint8_t>& out, std::size_t count) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(count >> shift));
}

// A cursor over borrowed bytes, which must outlive it. at_ never passes the end, so the
// subtractions below cannot wrap, and a call that fails leaves it where it was.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::optional<std::size_t> Count() {
    if (bytes_.size() - at_ < 4) return std::nullopt;
    std::size_t count = 0;
    for (int i = 0; i < 4; ++i) count |= static_cast<std::size_t>(bytes_[at_ + i]) << (8 * i);
    at_ += 4;
    return count;
  }
  std::optional<std::vector<std::uint8_t>> Bytes(std::size_t count) {
    // Comparing with what remains, rather than adding count to at_, cannot overflow, and it comes
    // before any allocation.
    if (bytes_.size() - at_ < count) return std::nullopt;
    std::vector<std::uint8_t> out(bytes_.begin() + at_, bytes_.begin() + at_ + count);
    at_ += count;
    return out;
  }
  bool AtEnd() const { return at_ == bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

}  // namespace

std::vector<std::uint8_t> EncodeScript(const ExchangeScript& script) {
  std::vector<std::uint8_t> out;
  PutCount(out, script.size());
  for (const Exchange& exchange : script) {
    PutCount(out, exchange.writes.size());
    for (const auto& write : exchange.writes) {
      PutCount(out, write.size());
      out.insert(out.end(), write.begin(), write.end());
    }
    PutCount(out, exchange.replyLength);
  }
  return out;
}

std::optional<ExchangeScript> DecodeScript(std::span<const std::uint8_t> bytes) {
  Reader reader(bytes);
  const auto exchanges = reader.Count();
  if (!exchanges) return std::nullopt;
  ExchangeScript script;
  // Nothing is reserved from the stored count: one that is too large ends at the first field that
  // runs out of bytes.
  for (std::size_t e = 0; e < *exchanges; ++e) {
    Exchange exchange;
    const auto writes = reader.Count();
    if (!writes) return std::nullopt;
    for (std::size_t w = 0; w < *writes; ++w) {
      const auto length = reader.Count();
      if (!length) return std::nullopt;
      auto write = reader.Bytes(*length);
      if (!write) return std::nullopt;
      exchange.writes.push_back(std::move(*write));
    }
    const auto replyLength = reader.Count();
    if (!replyLength) return std::nullopt;
    exchange.replyLength = *replyLength;
    script.push_back(std::move(exchange));
  }
  if (!reader.AtEnd()) return std::nullopt;
  return script;
}

void WriteScriptFile(const std::string& path, const ExchangeScript& script) {
  const std::vector<std::uint8_t> bytes = EncodeScript(script);
  // O_EXCL makes an existing path an error instead of overwriting it.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), path);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close() may change errno, so the write's error is kept first.
      const int error = errno;
      ::close(fd);
      throw std::system_error(error, std::generic_category(), path);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) throw std::system_error(errno, std::generic_category(), path);
}

std::optional<ExchangeScript> ReadScriptFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // Asked of the open descriptor, so the answer concerns the very file that is read, and the size
  // is bounded before a buffer is made from it.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kLargestFile) {
    ::close(fd);
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    // A file that has shrunk since fstat stops here and is rejected by the length check.
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got != bytes.size()) return std::nullopt;
  return DecodeScript(bytes);
}

}  // namespace quorvel::bench
