#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/device_state.h"
#include "common/display.h"
#include "common/outcome.h"
#include "recorder.h"

namespace quorvel::production {

// Where one unit of a run stands.
enum class UnitPhase {
  Offline,      // the port cannot be opened or the unit does not answer; retried each poll
  Waiting,      // armed, the socket is empty: insert a chip
  Programming,  // a chip was identified and is being programmed
  Passed,       // the chip passed; it waits to be taken out
  Failed,       // the chip failed; it waits to be taken out
  Stopped,      // a stop ended the chip part way: neither passed nor failed
  Ended,        // the unit's loop has ended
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
  // Passed, Failed and Stopped: what the chip's result said, and its kind. Offline: why.
  std::string message;
  // Offline because the port did not open: PortFailureText's line alone (the system's reason
  // and what to do), for a face that says it in its own words; else empty.
  std::string portFailure;
  OutcomeKind kind = OutcomeKind::Success;
  // Passed, Failed and Stopped: false when the result is in neither the records nor their
  // journal; the chip is then "passed, not recorded" (or failed), never a plain result.
  bool recorded = true;
  // This run's chips on this unit; those not recorded apart.
  int passed = 0;
  int failed = 0;
  int stopped = 0;
  int refused = 0;  // the image does not fit them (Tally::refused)
  int passedNotRecorded = 0;
  int failedNotRecorded = 0;
  // The run's records are away (kRecordsOffline): results wait in the journal, and no chip
  // is started until they are back. A unit with a chip in its socket shows it as its step.
  bool recordsOffline = false;
  int resultsWaiting = 0;
};

// What a face shows while the records are away.
inline constexpr std::string_view kRecordsOffline = "records offline, retrying";

// One chip's result as a face needs it: the record as committed, and what else was said.
struct ChipOutcome {
  ChipResult record;
  std::vector<Message> messages;  // every message the command showed, in order
  // "Verify fail": where the first difference was.
  std::optional<VerifyFailure> verifyFailure;
  int portError = 0;  // the errno that kept the port from opening; 0 when it opened
  std::string devicePath;
  // Where the result went; unless committed, why not into the records.
  Recorded recorded = Recorded::NotRecorded;
  std::string notRecordedWhy;
};

// What a run tells its face. Every call comes from a unit's own thread, one at a time per
// unit but several units at once: an observer does its own locking and must not block long.
// A Qt face queues what it needs to its UI thread.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // As the command shows them: its status texts and block loops.
  virtual void OnStatus(int /*unit*/, std::string_view /*text*/) {}
  virtual void OnProgress(int /*unit*/, int /*position*/, int /*max*/) {}
  // A face that shows one unit's command the way the desktop shows it (the single unit's
  // progress bar) gives a display here, asked right before the unit opens its port for a
  // chip; the command's status texts and progress go to it as well, in order, and its messages
  // come with the result. `device` is the state the command leaves its outcome in.
  virtual Display* CommandDisplay(int /*unit*/, const DeviceState& /*device*/) { return nullptr; }
  virtual void OnUnitChanged(int /*unit*/, const UnitView& /*view*/) {}
  // A chip's result with every message its command showed, once it is committed or in the
  // journal, or could be neither (`recorded` says which): nothing of a result reaches a face
  // before it is kept.
  virtual void OnResult(int /*unit*/, const ChipOutcome& /*outcome*/) {}
};

}  // namespace quorvel::production
