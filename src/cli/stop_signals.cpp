#include "stop_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

namespace quorvel::cli {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// What the handler of StopFlagSignals reaches: lock-free atomics only, as a handler may.
std::atomic<std::atomic<bool>*> flagToSet{nullptr};
std::atomic<int> flagSignal{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

void SetStopFlag(int signal) {
  int none = 0;
  if (!flagSignal.compare_exchange_strong(none, signal)) ::_exit(128 + signal);
  if (std::atomic<bool>* stop = flagToSet.load()) stop->store(true);
}

}  // namespace

StopSignals::StopSignals(std::function<void()> stop) : stop_(std::move(stop)) {
  sigemptyset(&signals_);
  sigaddset(&signals_, SIGINT);
  sigaddset(&signals_, SIGTERM);
  sigaddset(&signals_, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
  // The watcher sleeps until a signal comes or we are done, so that ending costs no wait.
  signalFd_ = ::signalfd(-1, &signals_, SFD_CLOEXEC);
  if (signalFd_ < 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
    // Without a watcher the signals keep their default action: they end the process.
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    return;
  }
  watcher_ = std::thread([this] {
    for (;;) {
      pollfd fds[2] = {{signalFd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      signalfd_siginfo info{};
      if (::read(signalFd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
      const int signal = static_cast<int>(info.ssi_signo);
      if (received_ != 0) ::_exit(128 + signal);
      received_ = signal;
      stop_();
    }
  });
}

StopSignals::~StopSignals() {
  if (watcher_.joinable()) {
    const char done = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(wake_[1], &done, 1);
    watcher_.join();
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  for (int fd : {signalFd_, wake_[0], wake_[1]})
    if (fd >= 0) ::close(fd);
}

StopFlagSignals::StopFlagSignals(std::atomic<bool>& stop) {
  flagSignal = 0;
  flagToSet = &stop;
  struct sigaction action {};
  action.sa_handler = SetStopFlag;
  sigemptyset(&action.sa_mask);
  // Calls that a signal cuts short go on by themselves, as they did while the signals were
  // only ever taken by a watcher; waits that cannot (poll) already look again.
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 3; ++i) ::sigaction(kStopSignals[i], &action, &previous_[i]);
}

StopFlagSignals::~StopFlagSignals() {
  for (int i = 0; i < 3; ++i) ::sigaction(kStopSignals[i], &previous_[i], nullptr);
  flagToSet = nullptr;
}

int StopFlagSignals::Received() const { return flagSignal; }

}  // namespace quorvel::cli
