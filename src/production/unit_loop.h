#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/outcome.h"
#include "gang_program.h"
#include "hexfile/flash_image.h"
#include "records_store.h"
#include "serial_stamp.h"

namespace quorvel::production {

// Where one unit of a production run stands.
enum class UnitPhase {
  Offline,      // the port cannot be opened or the unit does not answer; retried each poll
  Waiting,      // armed, the socket is empty: insert a chip
  Programming,  // a chip was identified and is being programmed
  Passed,       // the chip passed; it waits to be taken out
  Failed,       // the chip failed; it waits to be taken out
  Stopped,      // the unit's loop has ended
};

// Everything a face shows of one unit, whole, each time anything in it changes.
struct UnitView {
  std::string port;
  UnitPhase phase = UnitPhase::Offline;
  std::string step;  // Programming: the status text, "Operation: Write"
  int position = 0;  // Programming: blocks done of max (0 of 0 between loops)
  int max = 0;
  std::string chip;                    // the chip in (or last in) the socket
  std::optional<std::int64_t> serial;  // the number stamped into that chip
  // The checksum the chip must show: the stamped image's sum when a number was stamped (the
  // file's checksum record then holds only for the unstamped image).
  std::optional<std::uint16_t> expectedChecksum;
  // Passed and Failed: what the chip's result said, and its kind (Failed also for a chip the
  // run's stop ended part way, which counts as neither passed nor failed). Offline: why.
  std::string message;
  OutcomeKind kind = OutcomeKind::Success;
  int passed = 0;
  int failed = 0;
};

// What a run tells its face. Both calls come from the units' own threads, one at a time per
// unit but several units at once: an observer does its own locking and must not block long.
// A Qt face queues the view to its UI thread.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  virtual void OnUnitChanged(int unit, const UnitView& view) = 0;
  // A chip's result, once it is committed to the records.
  virtual void OnResult(int /*unit*/, const ChipResult& /*result*/) {}
};

// A production run: the units, the file, how each chip is programmed and numbered.
struct RunSettings {
  std::vector<gang::UnitPort> units;
  gang::ProgramJob program;  // file, Auto Verify, protection; `force` is not used here
  std::optional<SerialStamp> stamp;
  std::int64_t serialStart = 1;  // the first number of a database that has handed out none
  int count = 0;                 // chips to program in all; 0: until stopped
  // Each unit programs the chip its socket holds now, if any, and ends: the station's Start.
  bool once = false;
  std::chrono::milliseconds pollInterval{500};
  std::string options;  // the settings as the records keep them
};

struct UnitTally {
  std::string port;
  int passed = 0;
  int failed = 0;
};

struct RunSummary {
  std::vector<UnitTally> units;
  double seconds = 0;
  // Set when the records could not be written: the run stopped there, because a line must
  // not program chips it cannot account for.
  std::string recordsError;
};

// The unit loop of a production line. Each unit has its own thread, port and core state: it
// asks its unit for a chip about twice a second with the identify command (quietly: an empty
// socket is no error), programs a chip as soon as one is identified, stamps its serial number
// into a copy of the image first, records and shows the result, then waits until the chip is
// taken out before it arms again. A unit that fails or loses its port never stops the others;
// one whose port comes back resumes.
class ProductionRun {
 public:
  ProductionRun(RunSettings settings, RecordsStore& store, RunObserver& observer);
  ProductionRun(const ProductionRun&) = delete;
  ProductionRun& operator=(const ProductionRun&) = delete;

  // Loads the file, as Load HEX does, and records the run. What the loader said when the file
  // did not load (nothing is programmed then); nothing when the run may start. Throws
  // RecordsError when the run cannot be recorded.
  std::optional<Message> Prepare();

  // Runs every unit until `count` chips have been programmed or Stop is called, and returns
  // each unit's counts. Call after a successful Prepare, once.
  RunSummary Run();

  // From any thread: every unit stops at its next exchange boundary, a chip in progress ends
  // as stopped in the records, and Run returns.
  void Stop();
  bool Stopping() const { return stopping_; }

  // The file's checksum record, once Prepare loaded it.
  std::optional<std::uint16_t> FileChecksum() const { return fileChecksum_; }

 private:
  class Unit;
  // Takes one of the `count` chips for a unit that found one; false once all are taken.
  bool ClaimChip();
  // True once all `count` chips are taken: the units that have none stop.
  bool Exhausted();
  // Sleeps for the poll interval, or less when the run stops; false when stopping.
  bool Pause();
  void FailRecords(const std::string& error);

  RunSettings settings_;
  RecordsStore& store_;
  RunObserver& observer_;
  ImageState image_;
  std::optional<std::uint16_t> fileChecksum_;
  std::int64_t runId_ = 0;

  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  int claimed_ = 0;
  std::string recordsError_;
};

}  // namespace quorvel::production
