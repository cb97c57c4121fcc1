/*
 * Puts one simulated unit behind a pty path, either as a server object in this process or as a
 * child process; callers use the path the same way for both. Only the child has a cost to report
 * when stopped. The timer slack helpers wrap prctl, which acts on the calling thread.
 */
#include "paced_unit.h"

#include <sys/prctl.h>

#include <stdexcept>

namespace quorvel::bench {

PacedUnit::PacedUnit(sim::Chip chip, const UnitSetup& setup) {
  if (!setup.outOfProcess) {
    // The server's thread takes the slack of the thread that starts it.
    ScopedTimerSlack slack(setup.timerSlackNanos);
    sim::SimOptions options;
    options.chip = chip;
    options.pace = true;
    options.flashWriteMicros = kFlashWriteMicros;
    options.replyLatencyMicros = setup.replyLatencyMicros;
    server_ = std::make_unique<sim::SimServer>(options);
    path_ = server_->DevicePath();
    // Leaving here also restores the constructing thread's own slack.
    return;
  }
  ChildOptions options;
  options.timerSlackNanos = setup.timerSlackNanos;
  options.readStdout = true;
  process_ = std::make_unique<ChildProcess>(
      QUORVEL_SIM_PATH,
      std::vector<std::string>{"--chip", sim::ChipName(chip), "--pace", "--flash-write-us",
                               std::to_string(kFlashWriteMicros), "--reply-latency-us",
                               std::to_string(setup.replyLatencyMicros)},
      options);
  path_ = process_->ReadLine();
  // Without a path the unit is unusable, so the child is ended and its error text goes into the
  // exception.
  if (path_.empty()) throw std::runtime_error("quorvel-sim printed no pty: " + process_->Terminate().err);
}

std::optional<ChildExit> PacedUnit::Stop() {
  if (!process_) return std::nullopt;
  const ChildExit exit = process_->Terminate();
  // Dropping the process makes a second Stop() return nothing.
  process_.reset();
  return exit;
}

ScopedTimerSlack::ScopedTimerSlack(unsigned long nanos) : previous_(CurrentTimerSlack()) {
  ::prctl(PR_SET_TIMERSLACK, nanos, 0UL, 0UL, 0UL);
}

ScopedTimerSlack::~ScopedTimerSlack() { ::prctl(PR_SET_TIMERSLACK, previous_, 0UL, 0UL, 0UL); }

unsigned long CurrentTimerSlack() {
  return static_cast<unsigned long>(::prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL));
}

}  // namespace quorvel::bench
