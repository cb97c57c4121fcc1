#include "run_engine.h"

#include <cstring>
#include <future>
#include <limits>
#include <thread>

#include "chip_programmer.h"
#include "common/device_table.h"
#include "common/system_texts.h"
#include "device/identification.h"
#include "lease_holder.h"
#include "link/port_failure.h"
#include "link/programmer_port.h"
#include "record_fields.h"
#include "unit_display.h"

namespace quorvel::production {

namespace {

using Clock = std::chrono::steady_clock;

// The pause between attempts to reach records that are away: it doubles from the first to
// the longest while they stay away.
constexpr std::chrono::milliseconds kFirstRecordsPause{250};
constexpr std::chrono::milliseconds kLongestRecordsPause{8000};

std::uint16_t Word(const std::uint8_t (&bytes)[2]) {
  return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

Tally RunSummary::Total() const {
  Tally total;
  for (const UnitTally& unit : units) total.Add(unit.tally);
  return total;
}

// One unit's loop, on its own thread, with its own port, state and view.
class RunEngine::Unit {
 public:
  Unit(RunEngine& run, int index)
      : run_(run), index_(index), port_(run.request_.units[static_cast<std::size_t>(index)]) {
    view_.port = port_.port;
    // A reply that names no chip (a wrong speed gives such) is no chip to program.
    core_.unknownChips = UnknownChips::Refuse;
    // A stop ends a chip in progress at its next exchange boundary, not at its end.
    core_.link.StopWhen(&run_.stopping_);
    if (run_.request_.prepareLink) run_.request_.prepareLink(index_, core_.link);
  }

  // Why the chip the run's end held back at its gate is part written; empty when none was.
  const std::string& HeldBack() const { return heldBack_; }

  // The unit's loop: an error nobody expected ends this unit alone, and says so, rather
  // than ending the whole program.
  Tally GuardedLoop() {
    std::string why;
    try {
      Loop();
      return tally_;
    } catch (const std::exception& e) {
      why = e.what();
    } catch (...) {
      why = "an unknown error";
    }
    core_.link.Close();
    view_.phase = UnitPhase::Ended;
    view_.kind = OutcomeKind::Chip;
    view_.message = "The unit stopped on " + why;
    try {
      Publish();
    } catch (...) {
      // The face that failed is the one it would have told.
    }
    return tally_;
  }

 private:
  // Unidentified: the reply named no chip (DeviceState::RefusedReply).
  enum class Socket { Empty, Chip, Unidentified, NoAnswer };

  void Loop() {
    switch (run_.request_.mode) {
      case StartMode::Now: ProgramNow(); break;
      case StartMode::NowIfPresent: LookOnce(); break;
      case StartMode::OnInsertion: Armed(); break;
    }
    core_.link.Close();
    view_.phase = UnitPhase::Ended;
    view_.step.clear();
    Publish();
  }

  // The Program button's way: the command identifies the chip itself, and a unit that cannot
  // be reached fails.
  void ProgramNow() {
    const auto start = Clock::now();
    ChipOutcome outcome;
    outcome.devicePath = port_.devicePath;
    commandDisplay_ = run_.observer_.CommandDisplay(index_, core_.device);
    UnitDisplay display(index_, run_.observer_, commandDisplay_);
    const int error =
        OpenProgrammerPort(core_.link, port_.port, port_.devicePath, port_.baud, display);
    if (error != 0) {
      outcome.portError = error;
      outcome.messages = display.Messages();
      const std::string said = outcome.messages.empty() ? "" : outcome.messages.back().text;
      Finish(outcome, start, OutcomeKind::Link, said + ": " + std::strerror(error));
      return;
    }
    if (run_.request_.stamp || !run_.request_.expectedChip.empty()) {
      // A number goes only to a chip that is there, and the run's chip is known only once
      // identified, so the socket is looked into first.
      const Socket socket = Poll();
      if (run_.Stopping()) return;
      if (socket != Socket::Chip) {
        const bool silent = socket == Socket::NoAnswer;
        Finish(outcome, start, silent ? OutcomeKind::Link : OutcomeKind::Chip,
               silent ? Message(texts::kErrorCommunication).text
                      : CouldNotIdentifyMessage(core_.device).text);
        return;
      }
    }
    ProgramFoundChip(start, std::move(outcome));
  }

  // The station's Start: one look into the socket, and the chip found there programmed.
  void LookOnce() {
    if (!EnsureOpen(true)) return;
    const Socket socket = Poll();
    if (run_.Stopping()) return;
    if (socket == Socket::NoAnswer) {
      GoOffline(Message(texts::kErrorCommunication).text);
      return;
    }
    if (socket == Socket::Empty) {
      ShowWaiting();
      return;
    }
    if (!run_.ClaimChip()) return;
    if (socket == Socket::Unidentified) {
      FailUnidentified();
    } else {
      ProgramFoundChip(Clock::now(), {});
    }
  }

  // Program on insertion, wait for removal, until the run's count or its stop.
  void Armed() {
    while (!run_.Stopping() && !run_.Exhausted()) {
      if (!EnsureOpen(true)) {
        Pause();
        continue;
      }
      const Socket socket = Poll();
      if (run_.Stopping()) break;  // the poll was refused to the stop, not unanswered
      if (socket == Socket::NoAnswer) {
        GoOffline(Message(texts::kErrorCommunication).text);
        Pause();
        continue;
      }
      if (socket == Socket::Empty) {
        ShowWaiting();
        Pause();
        continue;
      }
      if (!run_.ClaimChip()) break;
      if (socket == Socket::Unidentified) {
        FailUnidentified();
      } else {
        ProgramFoundChip(Clock::now(), {});
      }
      if (!AwaitRemoval()) break;
    }
  }

  void Publish() {
    const RecordsState records = run_.recorder_.State();
    view_.recordsOffline = records.offline;
    view_.resultsWaiting = records.waiting;
    run_.observer_.OnUnitChanged(index_, view_);
  }

  // A unit between chips shows the records' state too, once it changes.
  bool Pause() {
    const bool go = run_.Pause();
    const RecordsState records = run_.recorder_.State();
    if (records.offline != view_.recordsOffline || records.waiting != view_.resultsWaiting) Publish();
    return go;
  }

  // No chip is started while the records are away: the unit holds the one in its socket,
  // saying so, until they are back. False when the run stops or ends first.
  bool AwaitRecords() {
    if (!run_.RecordsOffline()) return true;
    // Until the chip is started (its number taken, its first step shown) it says why it waits.
    view_.step = std::string(kRecordsOffline);
    Publish();
    while (run_.RecordsOffline()) {
      if (!run_.WaitForRecords()) return false;
      const RecordsState records = run_.recorder_.State();
      if (records.waiting != view_.resultsWaiting) Publish();
    }
    return true;
  }

  void ShowWaiting() {
    if (view_.phase == UnitPhase::Waiting) return;
    view_.phase = UnitPhase::Waiting;
    view_.chip.clear();
    view_.serial.reset();
    view_.expectedChecksum.reset();
    view_.message.clear();
    view_.step.clear();
    Publish();
  }

  void GoOffline(const std::string& why, const std::string& portFailure = {}) {
    core_.link.Close();  // the port may have gone; the next poll opens it afresh
    if (view_.phase == UnitPhase::Offline && view_.message == why) return;
    view_.phase = UnitPhase::Offline;
    view_.message = why;
    view_.portFailure = portFailure;
    view_.kind = OutcomeKind::Link;
    view_.step.clear();
    Publish();
  }

  // `show`: say so when the port cannot be opened.
  bool EnsureOpen(bool show) {
    if (core_.link.IsOpen()) return true;
    UnitDisplay said(index_, quiet_);
    const int error = OpenProgrammerPort(core_.link, port_.port, port_.devicePath, port_.baud, said);
    if (error == 0) return true;
    // In the words and with the hints every face gives: no such device, its group, busy.
    if (show && !said.Messages().empty()) {
      const std::string failure = PortFailureText(port_.port, port_.devicePath, error);
      GoOffline(said.Messages().back().text + ": " + failure, failure);
    }
    return false;
  }

  // Asks for a chip as the Identify command does, without its messages: an empty socket is
  // what a waiting unit expects to hear.
  Socket Poll() {
    DeviceState& device = core_.device;
    device.LinkFailed = 0;
    IdentifyChip(core_);
    ResetTarget(core_);
    if (device.LinkFailed) return Socket::NoAnswer;
    if (device.RefusedReply) return Socket::Unidentified;
    return device.ChipId == 0 ? Socket::Empty : Socket::Chip;
  }

  // A chip whose reply named no chip fails before a number is taken or anything is erased.
  void FailUnidentified() {
    view_.chip.clear();
    view_.serial.reset();
    view_.expectedChecksum.reset();
    ChipOutcome outcome;
    outcome.devicePath = port_.devicePath;
    Finish(outcome, Clock::now(), OutcomeKind::Chip, CouldNotIdentifyMessage(core_.device).text);
  }

  // Waits for the chip to go. A unit whose port goes meanwhile shows so, and once it is back
  // the chip's result shows again until the chip is taken out. False when the run stops first.
  bool AwaitRemoval() {
    const UnitView result = view_;
    while (Pause() && !run_.Exhausted()) {
      if (!EnsureOpen(true)) continue;
      const Socket socket = Poll();
      if (socket == Socket::Empty) return true;
      if (socket == Socket::NoAnswer) {
        GoOffline(Message(texts::kErrorCommunication).text);
        continue;
      }
      if (view_.phase == UnitPhase::Offline) {
        const UnitView offline = view_;
        view_ = result;
        view_.passed = offline.passed, view_.failed = offline.failed, view_.stopped = offline.stopped;
        view_.refused = offline.refused;
        view_.passedNotRecorded = offline.passedNotRecorded;
        view_.failedNotRecorded = offline.failedNotRecorded;
        Publish();
      }
    }
    return false;
  }

  // Why a chip's writing was held back at its gate.
  struct Hold {
    OutcomeKind kind = OutcomeKind::Success;
    std::string message;   // empty: the run ends, and says why itself
    bool result = false;  // the chip ends with a result of its own; else the unit ends
  };

  // Programs the chip the unit has found (or, Now, the one the command will identify). Its
  // records go beside it: the run's row and the chip's serial number are committed while the
  // chip is identified, erased and written up to its gate (GateBlock), and the chip is written
  // on only once they are in, stamped with that number when the run numbers its chips.
  void ProgramFoundChip(Clock::time_point start, ChipOutcome outcome) {
    outcome.devicePath = port_.devicePath;
    // Now, without a look first, no chip is known until the command identifies one.
    const auto entry = DeviceForIndex(KnownDeviceIndexForChipId(core_.device.ChipId).value_or(-1));
    view_.phase = UnitPhase::Programming;
    view_.chip = entry ? std::string(entry->name) : "";
    view_.step.clear();
    view_.position = view_.max = 0;
    view_.serial.reset();
    view_.message.clear();
    view_.kind = OutcomeKind::Success;
    view_.expectedChecksum.reset();
    view_.recorded = true;
    Publish();  // at once: the face shows the chip was found before its number is taken
    if (!AwaitRecords()) return;

    outcome.record.port = port_.port;
    outcome.record.chip = view_.chip;
    if (const std::string& expected = run_.request_.expectedChip;
        !expected.empty() && view_.chip != expected) {
      Finish(outcome, start, OutcomeKind::Chip,
             "Nothing was programmed: the chip is a " + view_.chip + ", not the " + expected +
                 " this run programs");
      return;
    }
    core_.image = run_.request_.image->image;
    std::future<std::int64_t> take;
    if (const auto& stamp = run_.request_.stamp) {
      // Where the number goes is checked before a number is spent on a chip it cannot fit.
      if (std::string problem = StampProblem(*stamp, entry ? entry->blocks : 0, 0); !problem.empty()) {
        Finish(outcome, start, OutcomeKind::Usage, "Nothing was programmed: " + problem);
        return;
      }
      // Without records no number can be had, nor past the sequence's last: the chip is
      // refused before anything is sent.
      if (!run_.recorder_.Recording()) {
        EndUnit(*TakeNumber(std::move(take), outcome));
        return;
      }
      if (const std::string usedUp = run_.ClaimNumber(); !usedUp.empty()) {
        run_.UseUpSerials(usedUp);
        EndUnit({OutcomeKind::Usage, "Nothing was programmed: " + usedUp});
        return;
      }
      take = std::async(std::launch::async, [this] {
        run_.AwaitRun();
        return run_.recorder_.TakeSerial(port_.port, run_.request_.sequence);
      });
    } else {
      view_.expectedChecksum = Word(core_.image.FileChecksum);
      Publish();
    }

    if (run_.request_.mode != StartMode::Now)
      commandDisplay_ = run_.observer_.CommandDisplay(index_, core_.device);
    UnitDisplay display(index_, forwarder_, commandDisplay_);
    display.WatchInterruption(&core_.link);
    std::optional<Hold> hold;
    ProgrammedChip programmed = ProgramChip(
        core_, display, run_.request_.program, [this](int deviceIndex) { return run_.RefusalOf(deviceIndex); },
        [&](int block, int blocks) {
          if (block != GateBlock(blocks)) return true;
          hold = ClearToWrite(std::move(take), outcome, block, blocks);
          return !hold;
        });
    if (take.valid()) NumberOfUnwrittenChip(take, outcome);
    if (hold && !programmed.interrupted) {
      if (hold->result) {
        Finish(outcome, start, hold->kind, hold->message);
      } else if (!hold->message.empty()) {
        EndUnit(*hold);
      }
      return;
    }
    if (!programmed.chip.empty()) outcome.record.chip = view_.chip = programmed.chip;
    outcome.record.chipChecksum = programmed.chipChecksum;
    outcome.messages = std::move(programmed.messages);
    outcome.verifyFailure = programmed.verifyFailure;
    Finish(outcome, start, programmed.outcome, programmed.result, programmed.interrupted);
  }

  // The block the chip's records are waited for at, of the `blocks` being written: the one
  // that holds the first byte of the number, else the last. Until then the chip is written
  // while they are committed; no chip is finished before its run is in the records.
  int GateBlock(int blocks) const {
    if (const auto& stamp = run_.request_.stamp) return static_cast<int>(stamp->address / kBlockSize);
    return blocks - 1;
  }

  // At the gate, before `block` of `blocks`: whether the chip may be written on. Its run must
  // be in the records, and its number (`take`, under way since the chip was found) committed;
  // then the image is stamped with it.
  std::optional<Hold> ClearToWrite(std::future<std::int64_t> take, ChipOutcome& outcome, int block, int blocks) {
    if (const std::string why = run_.AwaitRun(); !why.empty())
      return Hold{OutcomeKind::Records, "Could not record the run: " + why};
    const auto& stamp = run_.request_.stamp;
    if (!stamp) return std::nullopt;
    const std::string step = view_.step;
    if (std::optional<Hold> hold = TakeNumber(std::move(take), outcome, WrittenUpTo(block, blocks))) {
      if (!hold->message.empty() && !hold->result) heldBack_ = hold->message;
      return hold;
    }
    view_.serial = outcome.record.serial;
    view_.step = step;  // a wait for the records said so meanwhile
    const auto serial = static_cast<std::uint64_t>(*outcome.record.serial);
    const auto entry = DeviceForIndex(DeviceIndexForChipId(core_.device.ChipId));
    if (std::string problem = StampProblem(*stamp, entry ? entry->blocks : 0, serial); !problem.empty())
      return Hold{OutcomeKind::Usage, "Nothing was programmed: " + problem, true};
    ApplyStamp(*stamp, serial, core_.image);
    view_.expectedChecksum = Word(core_.image.FileChecksum);
    Publish();
    return std::nullopt;
  }

  // What a chip held back at its gate, before `block` of `blocks`, was left as.
  static std::string WrittenUpTo(int block, int blocks) {
    if (block == 0) return "The chip was erased, and is not programmed";
    return "The chip was erased and written up to block " + std::to_string(block) + " of " +
           std::to_string(blocks) + ", and is not programmed";
  }

  // The chip's number: the take under way (`first`), then, while the records are away, a new
  // one each time they are back. The chip waits for it in its socket; nothing when it has it.
  // `done`: what was done to the chip so far, should the sequence turn out used up.
  std::optional<Hold> TakeNumber(std::future<std::int64_t> first, ChipOutcome& outcome,
                                 const std::string& done = "Nothing was programmed") {
    while (!outcome.record.serial) {
      try {
        outcome.record.serial =
            first.valid() ? first.get() : run_.recorder_.TakeSerial(port_.port, run_.request_.sequence);
        run_.NumberTaken(*outcome.record.serial);
      } catch (const SerialsUsedUp& e) {
        run_.UseUpSerials(e.what());
        return Hold{OutcomeKind::Usage, done + ": " + e.what()};
      } catch (const SerialCounterBehind& e) {
        run_.FailRecords(e.what());
        return Hold{OutcomeKind::Records, std::string("No serial number could be taken: ") + e.what()};
      } catch (const RecordsError& e) {
        if (!run_.recorder_.Recording()) {
          run_.FailRecords(e.what());
          return Hold{OutcomeKind::Records, std::string("No serial number could be taken: ") + e.what()};
        }
        // The store is away: the chip waits in its socket for a number until it is back.
        run_.RecordsAway();
        if (!AwaitRecords()) return Hold{};
      }
    }
    return std::nullopt;
  }

  // A chip that failed before its gate may have had its number taken meanwhile: its result
  // completes that number's row.
  void NumberOfUnwrittenChip(std::future<std::int64_t>& take, ChipOutcome& outcome) {
    try {
      outcome.record.serial = take.get();
      run_.NumberTaken(*outcome.record.serial);
      view_.serial = outcome.record.serial;
    } catch (const SerialsUsedUp& e) {
      run_.UseUpSerials(e.what());
    } catch (const SerialCounterBehind& e) {
      run_.FailRecords(e.what());
    } catch (const RecordsError&) {
      if (run_.AwaitRun().empty()) run_.RecordsAway();
    }
  }

  void EndUnit(const Hold& hold) {
    view_.phase = UnitPhase::Ended;
    view_.kind = hold.kind;
    view_.message = hold.message;
    Publish();
  }

  // The command's status texts and progress go to the face as they come, and into the unit's
  // view.
  class ViewForwarder : public RunObserver {
   public:
    explicit ViewForwarder(Unit& unit) : unit_(unit) {}
    void OnStatus(int, std::string_view text) override {
      unit_.view_.step = std::string(text);
      unit_.view_.position = 0;
      unit_.view_.max = 0;
      unit_.run_.observer_.OnStatus(unit_.index_, text);
      unit_.Publish();
    }
    void OnProgress(int, int position, int max) override {
      UnitView& view = unit_.view_;
      // A loop reports the block it starts; the position falls back to 0 when it ends.
      view.position = position == 0 && view.position > 0 ? view.max : position;
      view.max = max;
      unit_.run_.observer_.OnProgress(unit_.index_, position, max);
      unit_.Publish();
    }
   private:
    Unit& unit_;
  };

  // `stopped`: the run's stop ended the chip part way; it did not pass, and it did not fail.
  void Finish(ChipOutcome& outcome, Clock::time_point start, OutcomeKind kind,
              const std::string& message, bool stopped = false) {
    ChipResult& result = outcome.record;
    if (result.port.empty()) result.port = port_.port;
    const bool passed = kind == OutcomeKind::Success && !stopped;
    result.state = stopped  ? ChipResultState::Stopped
                   : passed ? ChipResultState::Passed
                            : ChipResultState::Failed;
    result.kind = kind;
    result.message = message;
    result.time = UtcNow();
    result.seconds = SecondsSince(start);
    // A result the store cannot take waits in the journal; one that cannot be kept even there
    // (nor in records that could not be opened) ends the run: the line must not program chips
    // it cannot account for.
    run_.AwaitRun();  // the result goes into its run
    outcome.recorded = run_.recorder_.Record(result, outcome.notRecordedWhy);
    if (outcome.recorded == Recorded::Journaled) run_.RecordsAway();
    if (outcome.recorded == Recorded::NotRecorded) run_.FailRecords(outcome.notRecordedWhy);
    view_.recorded = outcome.recorded != Recorded::NotRecorded;
    if (view_.recorded) {
      tally_.Add(result.state, result.kind);
    } else {
      tally_.AddNotRecorded(result.state);
    }
    view_.passed = tally_.passed;
    view_.failed = tally_.failed;
    view_.stopped = tally_.stopped;
    view_.refused = tally_.refused;
    view_.passedNotRecorded = tally_.passedNotRecorded;
    view_.failedNotRecorded = tally_.failedNotRecorded;
    view_.phase = stopped ? UnitPhase::Stopped : passed ? UnitPhase::Passed : UnitPhase::Failed;
    view_.kind = kind;
    view_.message = message;
    view_.step.clear();
    Publish();
    run_.observer_.OnResult(index_, outcome);
  }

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

RunEngine::RunEngine(RunRequest request, Recorder& recorder, RunObserver& observer)
    : request_(std::move(request)), recorder_(recorder), observer_(observer) {
  // A number the format cannot hold is no number for a chip: the sequence ends for this run at
  // the last one it holds, as at a sequence's own last, so that no chip is erased for it.
  if (request_.stamp && request_.sequence.start >= 0 &&
      static_cast<std::uint64_t>(request_.sequence.start) <= request_.stamp->format.Largest()) {
    SerialSequence& sequence = request_.sequence;
    const auto fits = static_cast<std::int64_t>(LastSerialThatFits(
        request_.stamp->format, static_cast<std::uint64_t>(sequence.start), static_cast<std::uint64_t>(sequence.step)));
    if (!sequence.last || *sequence.last > fits) sequence.last = fits;
  }
}

std::optional<Message> RunEngine::RefusalOf(int deviceIndex) const {
  const auto entry = DeviceForIndex(deviceIndex);
  if (!entry) return std::nullopt;
  const std::string found(entry->name);
  const RunImage& image = *request_.image;
  if (request_.imageMustFit && image.Loaded() && image.load.dataRecords > entry->blocks)
    return Message{image.path + " holds " + std::to_string(image.load.dataRecords) +
                       " blocks of data, but the " + found + " has only " +
                       std::to_string(entry->blocks) + ": nothing was erased",
                   std::string(texts::kErrorCaption), OutcomeKind::File};
  return std::nullopt;
}

void RunEngine::RecordRun() {
  const RunImage& image = *request_.image;
  RunInfo run;
  run.startedAt = UtcNow();
  run.host = HostName();
  run.filePath = AbsolutePath(image.path);
  run.fileSha256 = image.Sha256();  // here, on the records' side: the digest delays no byte
  if (image.Loaded()) run.fileChecksum = image.FileChecksum();
  run.options = request_.options;
  run.jobName = request_.jobName;
  run.jobChecksum = request_.jobChecksum;
  run.lot = request_.lot;
  run.operatorName = request_.operatorName;
  try {
    recorder_.BeginRun(run);
  } catch (const RecordsError& e) {
    {
      std::lock_guard lock(mutex_);
      runNotRecorded_ = e.what();
    }
    wake_.notify_all();  // no unit starts a chip, and a chip at its gate is not written
  }
}

std::string RunEngine::AwaitRun() {
  runRecorded_.wait();
  std::lock_guard lock(mutex_);
  return runNotRecorded_;
}

RunSummary RunEngine::Run() {
  const auto start = Clock::now();
  // Where the sequence stands is only read, as cheaply as the records were opened, so that a
  // chip past its last number is refused before anything is sent to it. A read that fails
  // leaves it to the takes.
  if (request_.stamp && request_.sequence.last) {
    try {
      nextSerial_ = recorder_.NextSerial(request_.sequence);
    } catch (const RecordsError&) {
      nextSerial_.reset();
    }
  }
  // The run's row is committed beside the units' first exchanges, not before them: the units
  // start first, and the records' thread after them.
  std::promise<void> recorded;
  runRecorded_ = recorded.get_future().share();
  std::vector<std::unique_ptr<Unit>> units;
  std::vector<Tally> tallies(request_.units.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < request_.units.size(); ++i) {
    units.push_back(std::make_unique<Unit>(*this, static_cast<int>(i)));
    // The thread gets its unit, not a place in `units`, which the next push may move.
    threads.emplace_back(
        [&tallies, unit = units.back().get(), i] { tallies[i] = unit->GuardedLoop(); });
  }
  std::thread recording([this, &recorded] {
    try {
      RecordRun();
      recorded.set_value();
    } catch (...) {
      recorded.set_exception(std::current_exception());  // the units go on as they would
    }
  });
  std::thread records([this] { WatchRecords(); });
  for (auto& thread : threads) thread.join();
  {
    std::lock_guard lock(mutex_);
    unitsEnded_ = true;
  }
  wake_.notify_all();
  records.join();
  recording.join();
  // A last attempt, so that a run whose count was reached while the records were away ends
  // with its results in them when they are back by now.
  recorder_.Retry();
  RunSummary summary;
  const RecordsState after = recorder_.State();
  summary.resultsWaiting = after.waiting;
  if (after.offline) summary.recordsOffline = after.error;
  summary.journal = recorder_.JournalPath().string();
  for (std::size_t i = 0; i < request_.units.size(); ++i)
    summary.units.push_back({request_.units[i].port, tallies[i], units[i]->HeldBack()});
  summary.seconds = SecondsSince(start);
  std::lock_guard lock(mutex_);
  summary.recordsError = recordsError_;
  summary.serialsUsedUp = serialsUsedUp_;
  summary.runNotRecorded = runNotRecorded_;
  return summary;
}

void RunEngine::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // A chip in progress ends at once even while the records keep it waiting: its result then
  // waits in the journal.
  recorder_.StopWaiting();
  wake_.notify_all();
}

bool RunEngine::Ending() const {
  return !recordsError_.empty() || !serialsUsedUp_.empty() || !runNotRecorded_.empty();
}

bool RunEngine::ClaimChip() {
  std::lock_guard lock(mutex_);
  if (stopping_ || Ending()) return false;
  if (request_.count > 0 && claimed_ >= request_.count) return false;
  ++claimed_;
  return true;
}

bool RunEngine::Exhausted() {
  std::lock_guard lock(mutex_);
  return Ending() || (request_.count > 0 && claimed_ >= request_.count);
}

bool RunEngine::Pause() {
  std::unique_lock lock(mutex_);
  wake_.wait_for(lock, request_.pollInterval, [this] { return stopping_.load() || Ending(); });
  return !stopping_ && !Ending();
}

void RunEngine::FailRecords(const std::string& error) {
  {
    std::lock_guard lock(mutex_);
    if (recordsError_.empty()) recordsError_ = error;
  }
  // The chips in progress end as they would; no unit starts another.
  wake_.notify_all();
}

void RunEngine::RecordsAway() {
  {
    std::lock_guard lock(mutex_);
    recordsOffline_ = true;
  }
  wake_.notify_all();
}

bool RunEngine::RecordsOffline() {
  std::lock_guard lock(mutex_);
  return recordsOffline_;
}

bool RunEngine::WaitForRecords() {
  std::unique_lock lock(mutex_);
  const auto done = [this] { return stopping_.load() || !recordsOffline_ || !recordsError_.empty() || !runNotRecorded_.empty(); };
  wake_.wait_for(lock, request_.pollInterval, done);
  return !stopping_ && recordsError_.empty() && runNotRecorded_.empty();
}

void RunEngine::WatchRecords() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // While the units go on, the run renews its lease on the numbers it took.
    if (!wake_.wait_for(lock, kLeaseRenewal, [this] { return unitsEnded_ || recordsOffline_; })) {
      lock.unlock();
      recorder_.RenewLease();
      lock.lock();
      continue;
    }
    if (unitsEnded_) return;
    const int failures = std::min(recorder_.State().failures, 6);
    const auto pause = std::min(kLongestRecordsPause, kFirstRecordsPause * (1 << std::max(failures - 1, 0)));
    wake_.wait_for(lock, pause, [this] { return unitsEnded_; });
    if (unitsEnded_) return;
    lock.unlock();
    const bool tryAgain = recorder_.Retry();
    lock.lock();
    if (tryAgain) {
      recordsOffline_ = false;
      wake_.notify_all();
    }
  }
}

std::string RunEngine::ClaimNumber() {
  std::lock_guard lock(mutex_);
  const SerialSequence& sequence = request_.sequence;
  if (!nextSerial_ || !sequence.last) return {};
  if (*nextSerial_ > *sequence.last) return SerialsUsedUp(sequence.name, *sequence.last).what();
  if (*nextSerial_ > std::numeric_limits<std::int64_t>::max() - sequence.step) {
    nextSerial_.reset();  // the take tells
  } else {
    *nextSerial_ += sequence.step;
  }
  return {};
}

void RunEngine::NumberTaken(std::int64_t serial) {
  std::lock_guard lock(mutex_);
  const std::int64_t step = request_.sequence.step;
  // Another station on the same records may have taken numbers meanwhile.
  if (nextSerial_ && serial <= std::numeric_limits<std::int64_t>::max() - step && serial + step > *nextSerial_)
    *nextSerial_ = serial + step;
}

void RunEngine::UseUpSerials(const std::string& why) {
  {
    std::lock_guard lock(mutex_);
    if (serialsUsedUp_.empty()) serialsUsedUp_ = why;
  }
  wake_.notify_all();
}

}  // namespace quorvel::production
