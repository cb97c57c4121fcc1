/*
 * Runs a simulated unit behind a pseudo-terminal and records when input first arrives. The
 * constructor opens both ends and starts a thread, which polls the master, stamps the first
 * arrival, feeds the bytes to the model and writes its replies back. The stamp is shared with
 * callers under the mutex, while after construction only the thread uses the model.
 */
#include "first_byte_unit.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace quorvel::bench {
namespace {

[[noreturn]] void ThrowErrno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

sim::SimOptions OptionsFor(sim::Chip chip) {
  sim::SimOptions options;
  options.chip = chip;
  return options;
}

}  // namespace

FirstByteUnit::FirstByteUnit(sim::Chip chip) : model_(OptionsFor(chip)) {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) ThrowErrno("posix_openpt");
  if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
    ::close(master_);
    ThrowErrno("unlockpt");
  }
  path_ = ::ptsname(master_);
  slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) {
    ::close(master_);
    ThrowErrno(path_.c_str());
  }
  // Raw mode keeps the line discipline from echoing or translating bytes, or holding them back
  // until a newline.
  termios tio{};
  ::tcgetattr(slave_, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(slave_, TCSANOW, &tio);
  thread_ = std::thread([this] { Serve(); });
}

FirstByteUnit::~FirstByteUnit() {
  // The thread uses the master, so it is joined before the descriptors close; its 20 ms poll
  // timeout lets it notice stop_ on an idle line.
  stop_ = true;
  thread_.join();
  ::close(slave_);
  ::close(master_);
}

void FirstByteUnit::Arm() {
  std::lock_guard lock(mutex_);
  firstByteAt_.reset();
}

std::optional<FirstByteUnit::Clock::time_point> FirstByteUnit::FirstByteAt() const {
  std::lock_guard lock(mutex_);
  return firstByteAt_;
}

void FirstByteUnit::Serve() {
  std::uint8_t buffer[512];
  while (!stop_) {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN)) continue;
    // Taken before the read and the lock, so that neither delays the stamp.
    const auto arrived = Clock::now();
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) continue;
    {
      std::lock_guard lock(mutex_);
      if (!firstByteAt_) firstByteAt_ = arrived;
    }
    for (const sim::UnitReaction& reaction : model_.Receive({buffer, static_cast<std::size_t>(n)}))
      if (!reaction.reply.empty() && ::write(master_, reaction.reply.data(), reaction.reply.size()) < 0) break;
  }
}

}  // namespace quorvel::bench
