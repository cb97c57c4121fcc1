/*
 * Turns the signals that end a process into ordinary calls on the event loop: the constructor
 * blocks them and opens a signalfd, Watch reads it through a notifier, and the destructor puts the
 * earlier signal mask back.
 */
#include "stop_signals.h"

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace quorvel::station {

StopSignals::StopSignals() {
  sigemptyset(&signals_);
  sigaddset(&signals_, SIGINT);
  sigaddset(&signals_, SIGTERM);
  sigaddset(&signals_, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
  signalFd_ = ::signalfd(-1, &signals_, SFD_CLOEXEC | SFD_NONBLOCK);
  // Without the descriptor the signals keep their default action: they end the station.
  if (signalFd_ < 0) pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

StopSignals::~StopSignals() {
  if (signalFd_ < 0) return;
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  ::close(signalFd_);
}

void StopSignals::Watch(QObject* context, std::function<void(int signal)> stop) {
  if (signalFd_ < 0) return;
  // `context` owns the notifier and the lambda keeps `this`, so this object must outlive
  // `context`.
  auto* notifier = new QSocketNotifier(signalFd_, QSocketNotifier::Read, context);
  QObject::connect(notifier, &QSocketNotifier::activated, context, [this, stop = std::move(stop)] {
    signalfd_siginfo info{};
    // The descriptor is non-blocking: once no signal waits, read fails and the loop ends.
    while (::read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      const int signal = static_cast<int>(info.ssi_signo);
      if (received_ == 0) received_ = signal;
      stop(signal);
    }
  });
}

}  // namespace quorvel::station
