#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "unit_model.h"

namespace quorvel::bench {

// A simulated unit on a pty of the bench's own that notes when its first byte arrives, so that
// a program's start can be timed from its exec to the moment the unit hears from it. It answers
// at once (no pacing): only the first byte's time is measured.
class FirstByteUnit {
 public:
  using Clock = std::chrono::steady_clock;

  explicit FirstByteUnit(sim::Chip chip);  // throws std::system_error when no pty can be had
  ~FirstByteUnit();
  FirstByteUnit(const FirstByteUnit&) = delete;
  FirstByteUnit& operator=(const FirstByteUnit&) = delete;

  const std::string& DevicePath() const { return path_; }

  // Forgets the first byte seen so far: the next byte to arrive is the next first byte.
  void Arm();
  // When the first byte since Arm() arrived; nothing when none has.
  std::optional<Clock::time_point> FirstByteAt() const;

 private:
  void Serve();

  int master_ = -1;
  int slave_ = -1;  // held open, so that the line never hangs up between programs
  std::string path_;
  sim::UnitModel model_;
  mutable std::mutex mutex_;
  std::optional<Clock::time_point> firstByteAt_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace quorvel::bench
