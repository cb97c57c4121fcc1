#include "sim_server.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace quorvel::sim {

namespace {

[[noreturn]] void ThrowErrno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

int BaudOf(speed_t speed) {
  switch (speed) {
    case B50: return 50;
    case B75: return 75;
    case B110: return 110;
    case B134: return 134;
    case B150: return 150;
    case B200: return 200;
    case B300: return 300;
    case B600: return 600;
    case B1200: return 1200;
    case B1800: return 1800;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    default: return 0;  // B0, or a speed the unit does not know
  }
}

using Nanos = long long;

Nanos Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<Nanos>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

timespec ToTimespec(Nanos t) {
  return timespec{static_cast<time_t>(t / 1'000'000'000LL), static_cast<long>(t % 1'000'000'000LL)};
}

// A paced reply is handed to the pty a few bytes at a time, each piece once its last byte is
// through the line, much as a USB serial adapter hands its bytes on: every byte is there no
// earlier than on a real line and the last one on time, without a wake-up, a pty write and a
// kernel worker's turn for every byte (a gang of 64 paced units would spend its CPU on those).
constexpr Nanos kHandOverInterval = 2000000;

void CloseIfOpen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

struct SimServer::Impl {
  explicit Impl(SimOptions options)
      : pace(options.pace),
        replyLatency(options.replyLatencyMicros * 1000LL),
        model(std::move(options)) {}

  const bool pace;
  const Nanos replyLatency;
  // Guards the model: the server thread feeds it, the accessors read and change it.
  mutable std::mutex modelMutex;
  UnitModel model;

  // Guards writes to the master and the closing of both ends: InjectReply writes from the
  // caller's thread, and a disconnect closes them from the server thread.
  mutable std::mutex ioMutex;
  int master = -1;
  // A slave descriptor of our own keeps the pty alive while the program closes and reopens
  // its side, and holds the line settings the program made.
  int slave = -1;
  std::string devicePath;

  int wakeRead = -1;
  int wakeWrite = -1;
  std::atomic<bool> stopping{false};
  std::thread thread;

  // When the last byte received and the last byte sent are through the line (paced only).
  Nanos receiveClock = 0;
  Nanos sendClock = 0;

  void Open();
  void Serve();
  bool SleepUntil(Nanos deadline);
  Nanos ByteNanos() const;
  // `byteTime`: how long a byte takes on the line now (paced servers only).
  void React(const UnitReaction& reaction, Nanos byteTime);
  bool WriteToMaster(const std::uint8_t* bytes, std::size_t count);
  void Disconnect();
};

void SimServer::Impl::Open() {
  master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) ThrowErrno("posix_openpt");
  if (::grantpt(master) != 0) ThrowErrno("grantpt");
  if (::unlockpt(master) != 0) ThrowErrno("unlockpt");
  char name[128];
  if (::ptsname_r(master, name, sizeof name) != 0) ThrowErrno("ptsname_r");
  devicePath = name;
  if (::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK) != 0) ThrowErrno("fcntl");

  slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (slave < 0) ThrowErrno("open pty slave");
  // Raw from the start: a fresh pty echoes and translates, and the unit's replies would come
  // back to it as commands before the program has set the line up.
  termios tio{};
  if (::tcgetattr(slave, &tio) != 0) ThrowErrno("tcgetattr");
  ::cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  ::cfsetispeed(&tio, B57600);
  ::cfsetospeed(&tio, B57600);
  if (::tcsetattr(slave, TCSANOW, &tio) != 0) ThrowErrno("tcsetattr");

  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) ThrowErrno("pipe2");
  wakeRead = pipeFds[0];
  wakeWrite = pipeFds[1];
}

Nanos SimServer::Impl::ByteNanos() const {
  std::lock_guard lock(ioMutex);
  termios tio{};
  if (slave < 0 || ::tcgetattr(slave, &tio) != 0) return 0;
  const int baud = BaudOf(::cfgetospeed(&tio));
  return baud > 0 ? 10LL * 1'000'000'000LL / baud : 0;
}

// Sleeps to an absolute deadline, so that a run of paced bytes does not drift; long waits
// watch the wake pipe so that the destructor need not sit them out. False when stopping.
bool SimServer::Impl::SleepUntil(Nanos deadline) {
  constexpr Nanos kShortWait = 2'000'000;
  for (;;) {
    if (stopping.load()) return false;
    const Nanos remaining = deadline - Now();
    if (remaining <= 0) return true;
    if (remaining > kShortWait) {
      pollfd wake{wakeRead, POLLIN, 0};
      const int millis = static_cast<int>((remaining - kShortWait) / 1'000'000) + 1;
      ::poll(&wake, 1, millis);
      continue;
    }
    const timespec until = ToTimespec(deadline);
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
  }
}

bool SimServer::Impl::WriteToMaster(const std::uint8_t* bytes, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    ssize_t n;
    {
      std::lock_guard lock(ioMutex);
      if (master < 0) return false;
      n = ::write(master, bytes + done, count - done);
    }
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;
    // The program is not reading and the pty is full: wait until it drains, or we stop.
    if (stopping.load()) return false;
    pollfd fds[2] = {{-1, POLLOUT, 0}, {wakeRead, POLLIN, 0}};
    {
      std::lock_guard lock(ioMutex);
      fds[0].fd = master;
    }
    if (fds[0].fd < 0) return false;
    ::poll(fds, 2, 50);
  }
  return true;
}

void SimServer::Impl::Disconnect() {
  std::lock_guard lock(ioMutex);
  // Closing the master hangs the program's side up: its writes and line calls fail at once
  // and nothing more arrives, as when the unit's cable is pulled; the device path goes with
  // it. Our slave descriptor stays open until the server goes: it keeps the pty's number from
  // being handed to another program's new pty, which whatever still holds the old path (a
  // loop that reopens its port, a link to it) would otherwise reach.
  CloseIfOpen(master);
}

void SimServer::Impl::React(const UnitReaction& reaction, Nanos byteTime) {
  if (reaction.disconnect) {
    Disconnect();
    return;
  }
  if (pace && reaction.flashMicros > 0) {
    if (!SleepUntil(Now() + reaction.flashMicros * 1000LL)) return;
  }
  if (reaction.late) {
    const auto delay = std::chrono::duration_cast<std::chrono::nanoseconds>(kLateReplyDelay);
    if (!SleepUntil(Now() + delay.count())) return;
  }
  if (reaction.reply.empty()) return;
  if (!pace) {
    if (replyLatency > 0 && !SleepUntil(Now() + replyLatency)) return;
    WriteToMaster(reaction.reply.data(), reaction.reply.size());
    return;
  }
  const std::size_t piece =
      byteTime > 0 ? std::max<std::size_t>(1, static_cast<std::size_t>(kHandOverInterval / byteTime))
                   : reaction.reply.size();
  sendClock = std::max(sendClock, Now()) + replyLatency;
  const std::uint8_t* next = reaction.reply.data();
  std::size_t left = reaction.reply.size();
  while (left > 0) {
    const std::size_t count = std::min(piece, left);
    // A byte is there for the program once its stop bit is through.
    sendClock += static_cast<Nanos>(count) * byteTime;
    if (!SleepUntil(sendClock)) return;
    if (!WriteToMaster(next, count)) return;
    next += count;
    left -= count;
  }
}

void SimServer::Impl::Serve() {
  std::uint8_t buffer[4096];
  while (!stopping.load()) {
    int masterFd;
    {
      std::lock_guard lock(ioMutex);
      masterFd = master;
    }
    pollfd fds[2] = {{wakeRead, POLLIN, 0}, {masterFd, POLLIN, 0}};
    // After a disconnect only the wake pipe is watched (poll skips a negative descriptor).
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents != 0) return;  // only the destructor writes the wake pipe
    if (masterFd < 0 || fds[1].revents == 0) continue;

    const ssize_t n = ::read(masterFd, buffer, sizeof buffer);
    if (n <= 0) {
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      // EIO: no slave is open. Ours always is, so this is no state to spin in; rest a little.
      pollfd wake{wakeRead, POLLIN, 0};
      ::poll(&wake, 1, 10);
      continue;
    }
    const Nanos byteTime = pace ? ByteNanos() : 0;
    if (pace) receiveClock = std::max(receiveClock, Now());
    for (ssize_t i = 0; i < n; ++i) {
      // The unit has a byte once the line has carried all ten bits of it. Only a byte that
      // completes a command makes it act, so that is the one worth waiting for.
      receiveClock += byteTime;
      std::optional<UnitReaction> reaction;
      {
        std::lock_guard lock(modelMutex);
        reaction = model.Receive(buffer[i]);
      }
      if (!reaction) continue;
      if (pace && !SleepUntil(receiveClock)) return;
      React(*reaction, byteTime);
      if (reaction->disconnect) break;
      // Bytes that came while the unit was busy with flash or a late reply are taken now.
      if (pace) receiveClock = std::max(receiveClock, Now());
    }
  }
}

SimServer::SimServer(SimOptions options) {
  impl_ = std::make_unique<Impl>(std::move(options));
  try {
    impl_->Open();
  } catch (...) {
    CloseIfOpen(impl_->master);
    CloseIfOpen(impl_->slave);
    CloseIfOpen(impl_->wakeRead);
    CloseIfOpen(impl_->wakeWrite);
    throw;
  }
  impl_->thread = std::thread([impl = impl_.get()] { impl->Serve(); });
}

SimServer::~SimServer() {
  impl_->stopping.store(true);
  const char wake = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(impl_->wakeWrite, &wake, 1);
  impl_->thread.join();
  CloseIfOpen(impl_->master);
  CloseIfOpen(impl_->slave);
  CloseIfOpen(impl_->wakeRead);
  CloseIfOpen(impl_->wakeWrite);
}

const std::string& SimServer::DevicePath() const { return impl_->devicePath; }

std::vector<std::uint8_t> SimServer::ReceivedBytes() const {
  std::lock_guard lock(impl_->modelMutex);
  return impl_->model.ReceivedBytes();
}

std::vector<std::vector<std::uint8_t>> SimServer::ReceivedCommands() const {
  std::lock_guard lock(impl_->modelMutex);
  return impl_->model.ReceivedCommands();
}

void SimServer::ClearReceived() {
  std::lock_guard lock(impl_->modelMutex);
  impl_->model.ClearReceived();
}

std::vector<std::uint8_t> SimServer::Flash() const {
  std::lock_guard lock(impl_->modelMutex);
  return impl_->model.Flash();
}

void SimServer::SetFlash(const std::vector<std::uint8_t>& flash) {
  std::lock_guard lock(impl_->modelMutex);
  impl_->model.SetFlash(flash);
}

std::array<std::uint8_t, 64> SimServer::Protection() const {
  std::lock_guard lock(impl_->modelMutex);
  return impl_->model.Protection();
}

void SimServer::SetProtection(const std::array<std::uint8_t, 64>& protection) {
  std::lock_guard lock(impl_->modelMutex);
  impl_->model.SetProtection(protection);
}

void SimServer::SetChip(Chip chip) {
  std::lock_guard lock(impl_->modelMutex);
  impl_->model.SetChip(chip);
}

void SimServer::SetFaults(std::vector<Fault> faults) {
  std::lock_guard lock(impl_->modelMutex);
  impl_->model.SetFaults(std::move(faults));
}

int SimServer::CurrentBaud() const {
  std::lock_guard lock(impl_->ioMutex);
  termios tio{};
  if (impl_->slave < 0 || ::tcgetattr(impl_->slave, &tio) != 0) return 0;
  return BaudOf(::cfgetospeed(&tio));
}

void SimServer::InjectReply(const std::vector<std::uint8_t>& bytes) {
  impl_->WriteToMaster(bytes.data(), bytes.size());
}

}  // namespace quorvel::sim
