#pragma once

// The run engine's own: one unit of a run. Its steps live in a file each: the loop and the
// chip's programming (run_unit.cpp), the socket (run_unit_socket.cpp), the serial number's
// take at the gate (run_unit_gate.cpp) and the chip's result (run_unit_result.cpp).

#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <string_view>

#include "common/display.h"
#include "common/outcome.h"
#include "core_state.h"
#include "run_engine.h"

namespace quorvel::production {

struct ProgrammedChip;

using Clock = std::chrono::steady_clock;

inline double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// One unit's loop, on its own thread, with its own port, state and view.
class RunEngine::Unit {
 public:
  Unit(RunEngine& run, int index);

  // Why the chip the run's end held back at its gate is part written; empty when none was.
  const std::string& HeldBack() const { return heldBack_; }

  // The unit's loop: an error nobody expected ends this unit alone, and says so, rather
  // than ending the whole program.
  Tally GuardedLoop();

 private:
  // Unidentified: the reply named no chip (DeviceState::RefusedReply).
  enum class Socket { Empty, Chip, Unidentified, NoAnswer };

  // Why a chip's writing was held back at its gate.
  struct Hold {
    OutcomeKind kind = OutcomeKind::Success;
    std::string message;   // empty: the run ends, and says why itself
    bool result = false;  // the chip ends with a result of its own; else the unit ends
  };

  // The command's status texts and progress go to the face as they come, and into the unit's
  // view.
  class ViewForwarder : public RunObserver {
   public:
    explicit ViewForwarder(Unit& unit) : unit_(unit) {}
    void OnStatus(int, std::string_view text) override;
    void OnProgress(int, int position, int max) override;
   private:
    Unit& unit_;
  };

  // The loop (run_unit.cpp).
  void Loop();
  // The Program button's way: the command identifies the chip itself, and a unit that cannot
  // be reached fails.
  void ProgramNow();
  // The station's Start: one look into the socket, and the chip found there programmed.
  void LookOnce();
  // Program on insertion, wait for removal, until the run's count or its stop.
  void Armed();
  void Publish();
  // A unit between chips shows the records' state too, once it changes.
  bool Pause();
  // No chip is started while the records are away: the unit holds the one in its socket,
  // saying so, until they are back. False when the run stops or ends first.
  bool AwaitRecords();
  // The chip found is shown as being programmed, its result of before gone.
  void ShowProgramming(const std::string& chip);
  // Programs the chip the unit has found (or, Now, the one the command will identify). Its
  // records go beside it: the run's row and the chip's serial number are committed while the
  // chip is identified, erased and written up to its gate (GateBlock), and the chip is written
  // on only once they are in, stamped with that number when the run numbers its chips.
  void ProgramFoundChip(Clock::time_point start, ChipOutcome outcome);

  // The socket (run_unit_socket.cpp).
  void ShowWaiting();
  void GoOffline(const std::string& why, const std::string& portFailure = {});
  // `show`: say so when the port cannot be opened.
  bool EnsureOpen(bool show);
  // Asks for a chip as the Identify command does, without its messages: an empty socket is
  // what a waiting unit expects to hear.
  Socket Poll();
  // Waits for the chip to go. A unit whose port goes meanwhile shows so, and once it is back
  // the chip's result shows again until the chip is taken out. False when the run stops first.
  bool AwaitRemoval();

  // The serial number's take at the gate (run_unit_gate.cpp).
  // Before anything is sent to the chip (of `chipBlocks`, 0 unknown): a number for it is checked
  // to fit and its take started (`take`), or, unstamped, the checksum it must show is shown.
  // False when the chip, or the unit, ended instead.
  bool StartTake(Clock::time_point start, ChipOutcome& outcome, int chipBlocks,
                 std::future<std::int64_t>& take);
  // The block the chip's records are waited for at, of the `blocks` being written: the one
  // that holds the first byte of the number, else the last. Until then the chip is written
  // while they are committed; no chip is finished before its run is in the records.
  int GateBlock(int blocks) const;
  // At the gate, before `block` of `blocks`: whether the chip may be written on. Its run must
  // be in the records, and its number (`take`, under way since the chip was found) committed;
  // then the image is stamped with it.
  std::optional<Hold> ClearToWrite(std::future<std::int64_t> take, ChipOutcome& outcome, int block, int blocks);
  // What a chip held back at its gate, before `block` of `blocks`, was left as.
  static std::string WrittenUpTo(int block, int blocks);
  // The chip's number: the take under way (`first`), then, while the records are away, a new
  // one each time they are back. The chip waits for it in its socket; nothing when it has it.
  // `done`: what was done to the chip so far, should the sequence turn out used up.
  std::optional<Hold> TakeNumber(std::future<std::int64_t> first, ChipOutcome& outcome,
                                 const std::string& done = "Nothing was programmed");
  // A chip that failed before its gate may have had its number taken meanwhile: its result
  // completes that number's row.
  void NumberOfUnwrittenChip(std::future<std::int64_t>& take, ChipOutcome& outcome);

  // The chip's result (run_unit_result.cpp).
  // A chip whose reply named no chip fails before a number is taken or anything is erased.
  void FailUnidentified();
  void EndUnit(const Hold& hold);
  // The chip's result once its command has ended: what held it back at its gate (`hold`), or
  // what the command made of it.
  void EndProgrammed(ChipOutcome& outcome, Clock::time_point start, ProgrammedChip& programmed,
                     const std::optional<Hold>& hold);
  // `stopped`: the run's stop ended the chip part way; it did not pass, and it did not fail.
  void Finish(ChipOutcome& outcome, Clock::time_point start, OutcomeKind kind,
              const std::string& message, bool stopped = false);
  // The unit's counts in its view, as its tally has them.
  void ShowCounts();

  RunEngine& run_;
  const int index_;
  const UnitPort port_;
  CoreState core_;
  UnitView view_;
  Tally tally_;
  std::string heldBack_;
  RunObserver quiet_;  // what polls and reopenings say is nobody's business
  ViewForwarder forwarder_{*this};
  Display* commandDisplay_ = nullptr;  // the face's own display of this chip's command
};

}  // namespace quorvel::production
