#include "floor_client.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace quorvel::bench {
namespace {

constexpr int kReplyTimeoutMillis = 1000;

[[noreturn]] void ThrowErrno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

speed_t SpeedFor(int baud) {
  switch (baud) {
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: throw std::system_error(EINVAL, std::generic_category(), "baud");
  }
}

}  // namespace

FloorClient::FloorClient(const std::string& devicePath, int baud) {
  fd_ = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) ThrowErrno(devicePath.c_str());
  // The port is ours for the run, as it is Quorvel's for its own: a program that opens it by
  // name meanwhile finds it busy and puts no bytes of its own between ours.
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd_);
    ThrowErrno(devicePath.c_str());
  }
  termios tio{};
  if (::tcgetattr(fd_, &tio) != 0) {
    ::close(fd_);
    ThrowErrno("tcgetattr");
  }
  ::cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  ::cfsetispeed(&tio, SpeedFor(baud));
  ::cfsetospeed(&tio, SpeedFor(baud));
  if (::tcsetattr(fd_, TCSANOW, &tio) != 0) {
    ::close(fd_);
    ThrowErrno("tcsetattr");
  }
  wakeCount_ = 1;
}

FloorClient::~FloorClient() { ::close(fd_); }

bool FloorClient::Run(const ExchangeScript& script) {
  for (const Exchange& exchange : script) {
    for (const auto& write : exchange.writes)
      if (!Write(write)) return false;
    if (!AwaitReply(exchange.replyLength)) return false;
  }
  return true;
}

bool FloorClient::Write(const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, kReplyTimeoutMillis) <= 0) return false;
    } else if (!(n < 0 && errno == EINTR)) {
      return false;
    }
  }
  sent_ += done;
  return true;
}

bool FloorClient::AwaitReply(std::size_t length) {
  // In raw mode poll() reports input once VMIN bytes are queued: one wake-up per reply.
  if (length != wakeCount_) {
    termios tio{};
    if (::tcgetattr(fd_, &tio) != 0) return false;
    tio.c_cc[VMIN] = static_cast<cc_t>(length);
    if (::tcsetattr(fd_, TCSANOW, &tio) != 0) return false;
    wakeCount_ = length;
  }
  int ready;
  do {
    pollfd p{fd_, POLLIN, 0};
    ready = ::poll(&p, 1, kReplyTimeoutMillis);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return false;
  // The whole reply is queued now; the tty may still hand it over in pieces.
  std::uint8_t buffer[256];
  std::size_t got = 0;
  while (got < length) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n > 0)
      got += static_cast<std::size_t>(n);
    else if (!(n < 0 && errno == EINTR))
      return false;
  }
  received_ += got;
  return true;
}

}  // namespace quorvel::bench
