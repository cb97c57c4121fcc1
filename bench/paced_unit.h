#pragma once

#include <memory>
#include <optional>
#include <string>

#include "child_process.h"
#include "sim_server.h"

namespace quorvel::bench {

inline constexpr int kFlashWriteMicros = 1000;  // per block written, and once per erase and secure

// Where the simulated unit runs and how it sleeps.
struct UnitSetup {
  bool outOfProcess = false;          // a quorvel-sim process, else a server in this process
  unsigned long timerSlackNanos = 1;  // the unit's sleeps (and, in process, the bench's too)
  int replyLatencyMicros = 0;
};

// One simulated unit paced at the line's speed, with the bench's flash write time.
class PacedUnit {
 public:
  // Throws what the server throws, or std::runtime_error when quorvel-sim names no pty.
  PacedUnit(sim::Chip chip, const UnitSetup& setup);

  const std::string& DevicePath() const { return path_; }
  // Ends a quorvel-sim unit and says what its process cost; nothing for a unit in process.
  std::optional<ChildExit> Stop();

 private:
  std::unique_ptr<sim::SimServer> server_;
  std::unique_ptr<ChildProcess> process_;
  std::string path_;
};

// Sets the calling thread's timer slack, and so that of the threads it starts, for a scope.
class ScopedTimerSlack {
 public:
  explicit ScopedTimerSlack(unsigned long nanos);
  ~ScopedTimerSlack();
  ScopedTimerSlack(const ScopedTimerSlack&) = delete;
  ScopedTimerSlack& operator=(const ScopedTimerSlack&) = delete;

 private:
  unsigned long previous_;
};

unsigned long CurrentTimerSlack();

}  // namespace quorvel::bench
