#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/outcome.h"
#include "link/serial_link.h"
#include "program_settings.h"
#include "recorder.h"
#include "run_image.h"
#include "run_observer.h"
#include "run_request.h"
#include "serial_stamp.h"
#include "tally.h"

namespace quorvel::production {

struct UnitTally {
  std::string port;
  Tally tally;
  // The chip the sequence's end held back at its gate, erased and part written: what became
  // of it, and why. Empty when there was none.
  std::string heldBack;
};

struct RunSummary {
  std::vector<UnitTally> units;
  double seconds = 0;
  // Set when a result could be kept neither in the records nor in their journal, or the
  // records could hand out no number that no chip has (a counter set back): no chip was
  // started after that, because a line must not program chips it cannot account for.
  std::string recordsError;
  // Results still waiting in the journal at the end (the records stayed away), and why.
  int resultsWaiting = 0;
  std::string journal;
  std::string recordsOffline;
  // Set when the serial sequence handed out its last number: no chip was started after that.
  std::string serialsUsedUp;
  // Set when the run could not be recorded, and why: no chip was finished (one at its gate
  // stayed written only so far), because none would have a place in the records.
  std::string runNotRecorded;

  Tally Total() const;
};

// The one engine that programs and records chips, for every face. Each unit has its own
// thread, port and core state, and shares nothing with the others: a unit that fails or
// loses its port never stops or disturbs another. Per chip: program it as the Program button
// does, its serial number stamped into a copy of the image (committed before the block that
// holds it is written), record the result, show it.
class RunEngine {
 public:
  RunEngine(RunRequest request, Recorder& recorder, RunObserver& observer);
  RunEngine(const RunEngine&) = delete;
  RunEngine& operator=(const RunEngine&) = delete;

  // Runs every unit to its end and returns each unit's counts. Call once. The run itself is
  // recorded (the file's path, contents and checksum record, and the options) beside the units'
  // first exchanges; no chip is written to its end, nor stamped, before it is in the records.
  RunSummary Run();

  // From any thread: every unit stops at its next exchange boundary (the reset that ends
  // every command still goes out), a chip in progress ends as stopped, and Run returns within
  // a second, whatever the records are doing (Recorder::StopWaiting).
  void Stop();
  bool Stopping() const { return stopping_; }

 private:
  class Unit;
  // Records the run (on a thread of its own); on failure, says why in runNotRecorded_.
  void RecordRun();
  // Waits until the run is in the records; why it is not, when it could not be put there.
  std::string AwaitRun();
  // Whether a records failure or the sequence's end keeps every unit from another chip; with
  // mutex_ held.
  bool Ending() const;
  // Why the chip at this place of the device list must not be programmed: one too small for
  // the image. Nothing when it may.
  std::optional<Message> RefusalOf(int deviceIndex) const;
  // Takes one of the `count` chips for a unit that found one; false once all are taken.
  bool ClaimChip();
  // True once all `count` chips are taken (or the records failed): the units that have none
  // stop.
  bool Exhausted();
  // Sleeps for the poll interval, or less when the run stops; false when stopping.
  bool Pause();
  // The records cannot be written: no unit starts another chip.
  void FailRecords(const std::string& error);
  // Before a number is taken for a chip: the number a take would get, as far as this run knows
  // where the sequence stands, is counted as spent. Why the chip must not be started, when that
  // number is past the sequence's last; empty when it may (or it is not known).
  std::string ClaimNumber();
  // A take got `serial`: the sequence stands past it.
  void NumberTaken(std::int64_t serial);
  // The sequence has no number left: no unit starts another chip.
  void UseUpSerials(const std::string& why);
  // The records are away: no unit starts a chip until WatchRecords has them back.
  void RecordsAway();
  bool RecordsOffline();
  // Waits a little while the records are away; false once the run stops or must end.
  bool WaitForRecords();
  // While the units run: retries the records, with a growing pause, whenever they are away.
  void WatchRecords();

  RunRequest request_;
  Recorder& recorder_;
  RunObserver& observer_;

  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  int claimed_ = 0;
  bool recordsOffline_ = false;
  bool unitsEnded_ = false;
  std::string recordsError_;
  std::string serialsUsedUp_;
  std::string runNotRecorded_;
  std::shared_future<void> runRecorded_;  // the run's row, committed beside the units
  std::optional<std::int64_t> nextSerial_;  // where the sequence stands, as far as known
};

}  // namespace quorvel::production
