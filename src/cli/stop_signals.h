#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

namespace quorvel::cli {

// Ctrl-C, SIGTERM and SIGHUP while a production run goes on: the first asks the run to stop
// (`stop`, from a thread of our own), a second one ends the process at once with 128 + its
// number; the records are safe either way, each result being committed as it ends.
// Construct it before any other thread starts, so that only it takes these signals.
class StopSignals {
 public:
  explicit StopSignals(std::function<void()> stop);
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The signal that stopped the run, or 0.
  int Received() const { return received_; }

 private:
  sigset_t signals_{};
  sigset_t previous_{};
  std::function<void()> stop_;
  std::atomic<int> received_{0};
  int signalFd_ = -1;
  int wake_[2] = {-1, -1};  // written once we are done
  std::thread watcher_;
};

// The same signals while a command talks to one unit: the first sets `stop`, which the link
// reads at its next exchange boundary; a second one ends the process at once with 128 + its
// number. A handler does it, with no thread to start before the first byte goes out. One at a
// time; the signals' earlier handling comes back when it goes.
class StopFlagSignals {
 public:
  explicit StopFlagSignals(std::atomic<bool>& stop);
  ~StopFlagSignals();
  StopFlagSignals(const StopFlagSignals&) = delete;
  StopFlagSignals& operator=(const StopFlagSignals&) = delete;

  // The signal that stopped the command, or 0.
  int Received() const;

 private:
  struct sigaction previous_[3] = {};
};

}  // namespace quorvel::cli
