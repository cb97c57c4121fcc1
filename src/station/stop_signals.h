#pragma once

#include <signal.h>

#include <functional>

class QObject;

namespace quorvel::station {

// SIGTERM, SIGINT and SIGHUP stop the station as closing its window does. They are blocked in
// every thread and read from a signalfd by the event loop, so that no Qt call ever runs in a
// signal handler. Construct it first in main(), before the application and any other thread,
// so that every thread has them blocked.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Once the application is there: `stop` runs on the event loop for each signal that comes,
  // as long as `context` lives.
  void Watch(QObject* context, std::function<void(int signal)> stop);

  // The first signal that came, or 0.
  int Received() const { return received_; }

 private:
  sigset_t signals_{};
  sigset_t previous_{};
  int signalFd_ = -1;
  int received_ = 0;
};

}  // namespace quorvel::station
