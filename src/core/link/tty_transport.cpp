#include "link/tty_transport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/serial.h>
#endif

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <thread>

namespace quorvel {
namespace {

using Clock = Transport::Clock;

// A reply poll when the tty cannot be told how many bytes to wake for.
constexpr auto kPollInterval = std::chrono::milliseconds(2);
// A write that makes no progress for this long has a peer that stopped reading.
constexpr int kWriteStallMillis = 1000;
// The tty layer hands received bytes over in pieces of at most this many per read while VMIN
// is above it; a read that returns fewer has taken everything queued.
constexpr std::size_t kTtyHandOver = 64;

speed_t SpeedFor(int baud) {
  switch (baud) {
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return 0;
  }
}

template <typename Call>
int RetryOnInterrupt(Call call) {
  int result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

timespec ToTimespec(Clock::duration d) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

// A pty has no modem lines and refuses their ioctls; that is the one refusal we accept.
bool ModemLinesMissing(int error) { return error == ENOTTY || error == EINVAL; }

// DTR and RTS off; 0 or the errno that stopped it.
int DropModemLines(int fd) {
  int lines = TIOCM_DTR | TIOCM_RTS;
  if (::ioctl(fd, TIOCMBIC, &lines) < 0 && !ModemLinesMissing(errno)) return errno;
  return 0;
}

bool IsPseudoTerminal(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) return false;
  // Unix98 pty slaves: majors 136 to 143.
  const unsigned int kind = major(info.st_rdev);
  return kind >= 136 && kind <= 143;
}

// Everything after the open that makes the descriptor our port; 0 or the errno that failed.
// `exclusive` tells whether we set TIOCEXCL, so that a failure releases only our own.
int Configure(int fd, speed_t speed, bool& exclusive, termios& tio) {
  // Another holder of the port (root passes TIOCEXCL, so the lock is what stops it).
  if (::flock(fd, LOCK_EX | LOCK_NB) < 0) return errno == EWOULDBLOCK ? EBUSY : errno;

  // Linux raises DTR and RTS on every open; the unit must see them off.
  if (const int error = DropModemLines(fd)) return error;

  // The kernel forgets TIOCEXCL when the last holder of a serial port closes it, even one
  // that was killed; a pseudo-terminal lives on in its master (the simulator), so there the
  // mark would outlive a killed run and shut every other user out. The lock above, which
  // dies with its holder, is the exclusion there.
  if (!IsPseudoTerminal(fd)) {
    if (::ioctl(fd, TIOCEXCL) < 0) return errno;
    exclusive = true;
  }

  if (::tcgetattr(fd, &tio) < 0) return errno;
  ::cfmakeraw(&tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
  tio.c_cflag |= CS8 | CREAD | CLOCAL;
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK | IGNPAR | PARMRK);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (::cfsetispeed(&tio, speed) < 0 || ::cfsetospeed(&tio, speed) < 0) return errno;
  if (::tcsetattr(fd, TCSANOW, &tio) < 0) return errno;
  // Leaving a speed of 0 raises the lines again.
  if (const int error = DropModemLines(fd)) return error;

#ifdef __linux__
  // Hand received bytes up at once instead of after the driver's batching delay; drivers
  // and ptys that do not know the flag keep their default.
  serial_struct serial{};
  if (::ioctl(fd, TIOCGSERIAL, &serial) == 0) {
    serial.flags |= ASYNC_LOW_LATENCY;
    ::ioctl(fd, TIOCSSERIAL, &serial);
  }
#endif
  return 0;
}

}  // namespace

TtyTransport::~TtyTransport() { Close(); }

int TtyTransport::Open(const std::string& devicePath, int baud) {
  Close();
  const speed_t speed = SpeedFor(baud);
  if (speed == 0) return EINVAL;
  const int fd = RetryOnInterrupt(
      [&] { return ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
  if (fd < 0) return errno;
  bool exclusive = false;
  termios settings{};
  const int error = Configure(fd, speed, exclusive, settings);
  if (error != 0) {
    // A port held elsewhere keeps its holder's exclusivity.
    if (exclusive) ::ioctl(fd, TIOCNXCL);
    ::close(fd);
    return error;
  }
  fd_ = fd;
  settings_ = settings;
  wakeCount_ = 0;
  // Whatever the port held before is ours to see leave at the first drain.
  unsent_ = true;
  seenQueued_ = 0;
  return 0;
}

void TtyTransport::Close() {
  if (fd_ < 0) return;
  // Without this a pty cannot be opened again while its master lives.
  ::ioctl(fd_, TIOCNXCL);
  ::close(fd_);
  fd_ = -1;
  wakeCount_ = -1;
}

bool TtyTransport::IsOpen() const { return fd_ >= 0; }

int TtyTransport::Handle() const { return fd_; }

void TtyTransport::Purge() {
  ::tcflush(fd_, TCIFLUSH);
  seenQueued_ = 0;
}

std::size_t TtyTransport::Write(const std::uint8_t* bytes, std::size_t count) {
  unsent_ = true;
  std::size_t done = 0;
  while (done < count) {
    const ssize_t put = ::write(fd_, bytes + done, count - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else if (put < 0 && errno == EAGAIN) {
      pollfd p{fd_, POLLOUT, 0};
      if (RetryOnInterrupt([&] { return ::poll(&p, 1, kWriteStallMillis); }) <= 0 ||
          (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
        break;
    } else {
      break;
    }
  }
  return done;
}

bool TtyTransport::Drain() {
  // Drained, with nothing written since: the driver holds nothing unsent.
  if (!unsent_) return true;
  if (RetryOnInterrupt([&] { return ::tcdrain(fd_); }) != 0) return false;
  unsent_ = false;
  return true;
}

std::uint32_t TtyTransport::Queued() const {
  int queued = 0;
  if (::ioctl(fd_, FIONREAD, &queued) < 0 || queued < 0) return 0;
  return static_cast<std::uint32_t>(queued);
}

bool TtyTransport::AwaitMoreThan(std::uint32_t threshold, Clock::time_point deadline) {
  seenQueued_ = 0;
  // When the tty cannot be told how many bytes to wake for, this is the plain 2 ms poll.
  const bool wakesOnReply = SetWakeCount(threshold);
  for (;;) {
    if (!wakesOnReply) {
      if (const std::uint32_t queued = Queued(); queued > threshold) {
        seenQueued_ = queued;
        return true;
      }
    }
    const auto now = Clock::now();
    if (now >= deadline) return false;
    auto wait = deadline - now;
    if (!wakesOnReply) wait = std::min<Clock::duration>(wait, kPollInterval);
    pollfd p{fd_, POLLIN, 0};
    const timespec left = ToTimespec(wait);
    const int ready = ::ppoll(&p, 1, &left, nullptr);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) continue;  // a blind turn is over, or the budget is spent
    if (ready < 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
      // Nothing more can arrive; what is queued is all there will be.
      if (const std::uint32_t queued = Queued(); queued > threshold) {
        seenQueued_ = queued;
        return true;
      }
      std::this_thread::sleep_until(deadline);
      return false;
    }
    if (wakesOnReply) {
      // In raw mode with VTIME 0 the tty says "readable" only once VMIN bytes are queued:
      // the reply is there, and counting it again would tell nothing new.
      seenQueued_ = threshold + 1;
      return true;
    }
    if (const std::uint32_t queued = Queued(); queued > threshold) {
      seenQueued_ = queued;
      return true;
    }
    // Readable but not yet enough: poll() will keep saying so, so rest a poll interval.
    std::this_thread::sleep_until(std::min(deadline, Clock::now() + kPollInterval));
  }
}

std::size_t TtyTransport::Read(std::uint8_t* into, std::size_t limit) {
  // No count first: a read of what is queued returns at once (the port does not block), with
  // nothing when nothing is there. It takes at least what the wait saw, however the tty hands
  // it over, and goes on only after a whole hand-over, which may have left more behind.
  const std::size_t seen = std::min(seenQueued_, limit);
  seenQueued_ = 0;
  std::size_t got = 0;
  while (got < limit) {
    const ssize_t n = ::read(fd_, into + got, limit - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
      if (got >= seen && static_cast<std::size_t>(n) < kTtyHandOver) break;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  return got;
}

bool TtyTransport::SetWakeCount(std::uint32_t threshold) {
  // In raw mode with VTIME 0, poll() reports input only once VMIN bytes are queued, so the
  // wait wakes when the reply is complete rather than at its first byte. VMIN holds at most
  // 255.
  if (threshold >= 255) return false;
  const int wanted = static_cast<int>(threshold) + 1;
  if (wanted == wakeCount_) return true;
  termios settings = settings_;
  settings.c_cc[VMIN] = static_cast<cc_t>(wanted);
  settings.c_cc[VTIME] = 0;
  wakeCount_ = -1;
  if (::tcsetattr(fd_, TCSANOW, &settings) < 0) return false;
  settings_ = settings;
  wakeCount_ = wanted;
  return true;
}

}  // namespace quorvel
