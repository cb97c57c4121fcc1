#include "unit_loop.h"

#include <cstring>
#include <thread>

#include "common/device_table.h"
#include "common/memory_controls.h"
#include "common/system_texts.h"
#include "device/identification.h"
#include "file_digest.h"
#include "hexfile/hex_loader.h"
#include "link/programmer_port.h"
#include "record_fields.h"

namespace quorvel::production {

namespace {

using Clock = std::chrono::steady_clock;

std::uint16_t Word(const std::uint8_t (&bytes)[2]) {
  return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

}  // namespace

// One unit's loop, on its own thread, with its own port, state and view.
class ProductionRun::Unit : public gang::UnitObserver {
 public:
  Unit(ProductionRun& run, int index) : run_(run), index_(index), port_(run.settings_.units[index]) {
    view_.port = port_.port;
    // A stop ends a chip in progress at its next exchange boundary, not at its end.
    core_.link.StopWhen(&run_.stopping_);
  }

  UnitTally Loop() {
    // Once: one look into the socket, and the chip found there programmed; nothing more.
    const bool once = run_.settings_.once;
    for (bool looked = false; !(once && looked) && !run_.Stopping() && !run_.Exhausted();
         looked = true) {
      if (!EnsureOpen(true)) {
        if (!once) run_.Pause();
        continue;
      }
      const Socket socket = Poll();
      if (run_.Stopping()) break;  // the poll was refused to the stop, not unanswered
      if (socket == Socket::NoAnswer) {
        GoOffline(Message(texts::kErrorCommunication).text);
        if (!once) run_.Pause();
        continue;
      }
      if (socket == Socket::Empty) {
        if (view_.phase != UnitPhase::Waiting) {
          view_.phase = UnitPhase::Waiting;
          view_.chip.clear();
          view_.serial.reset();
          view_.expectedChecksum.reset();
          view_.message.clear();
          Publish();
        }
        if (!once) run_.Pause();
        continue;
      }
      if (!run_.ClaimChip()) break;
      ProgramChip();
      if (once || !AwaitRemoval()) break;
    }
    core_.link.Close();
    view_.phase = UnitPhase::Stopped;
    Publish();
    return {port_.port, view_.passed, view_.failed};
  }

  // Loop() on the unit's own thread: an error nobody expected ends this unit alone, and says
  // so, rather than ending the whole program.
  UnitTally GuardedLoop() {
    std::string why;
    try {
      return Loop();
    } catch (const std::exception& e) {
      why = e.what();
    } catch (...) {
      why = "an unknown error";
    }
    core_.link.Close();
    view_.phase = UnitPhase::Stopped;
    view_.kind = OutcomeKind::Chip;
    view_.message = "The unit stopped on " + why;
    try {
      Publish();
    } catch (...) {
      // The face that failed is the one it would have told.
    }
    return {port_.port, view_.passed, view_.failed};
  }

  // What ProgramCommand shows while it runs.
  void OnStatus(int, std::string_view text) override {
    view_.step = std::string(text);
    view_.position = 0;
    view_.max = 0;
    Publish();
  }
  void OnProgress(int, int position, int max) override {
    // A loop reports the block it starts; the position falls back to 0 when it ends.
    if (position == 0 && view_.position > 0) position = view_.max;
    view_.position = position;
    view_.max = max;
    Publish();
  }
  void OnMessage(int, const Message&) override {}  // the chip's result says it all, once

 private:
  enum class Socket { Empty, Chip, NoAnswer };

  void Publish() { run_.observer_.OnUnitChanged(index_, view_); }

  void GoOffline(const std::string& why) {
    core_.link.Close();  // the port may have gone; the next poll opens it afresh
    if (view_.phase == UnitPhase::Offline && view_.message == why) return;
    view_.phase = UnitPhase::Offline;
    view_.message = why;
    view_.kind = OutcomeKind::Link;
    Publish();
  }

  // `show`: say so when the port cannot be opened (not while a chip waits to be taken out,
  // whose result stays on view).
  bool EnsureOpen(bool show) {
    if (core_.link.IsOpen()) return true;
    gang::SilentObserver silent;
    gang::UnitDisplay said(index_, silent);
    const int error = OpenProgrammerPort(core_.link, port_.port, port_.devicePath, port_.baud, said);
    if (error == 0) return true;
    if (show && !said.Messages().empty())
      GoOffline(said.Messages().back().text + ": " + std::strerror(error));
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
    return device.ChipId == 0 ? Socket::Empty : Socket::Chip;
  }

  // Waits for the chip to go. False when the run stops first.
  bool AwaitRemoval() {
    while (run_.Pause() && !run_.Exhausted()) {
      if (!EnsureOpen(false)) continue;
      const Socket socket = Poll();
      if (socket == Socket::Empty) return true;
      if (socket == Socket::NoAnswer) core_.link.Close();
    }
    return false;
  }

  void ProgramChip() {
    const auto start = Clock::now();
    const auto entry = DeviceForIndex(DeviceIndexForChipId(core_.device.ChipId));
    view_.phase = UnitPhase::Programming;
    view_.chip = entry ? std::string(entry->name) : "";
    view_.step.clear();
    view_.position = view_.max = 0;
    view_.serial.reset();
    view_.message.clear();
    view_.kind = OutcomeKind::Success;
    view_.expectedChecksum.reset();
    Publish();  // at once: the face shows the chip was found before its number is taken

    ChipResult result;
    result.port = port_.port;
    result.chip = view_.chip;
    core_.image = run_.image_;
    if (const auto& stamp = run_.settings_.stamp) {
      const int blocks = entry ? entry->blocks : 0;
      // Where the number goes is checked before a number is spent on a chip it cannot fit.
      if (std::string problem = StampProblem(*stamp, blocks, 0); !problem.empty()) {
        Finish(result, start, OutcomeKind::Usage, "Nothing was programmed: " + problem);
        return;
      }
      try {
        result.serial = run_.store_.TakeSerial(run_.runId_, port_.port, {"default", run_.settings_.serialStart, 1, std::nullopt});
      } catch (const RecordsError& e) {
        run_.FailRecords(e.what());
        return;
      }
      view_.serial = result.serial;
      if (std::string problem = StampProblem(*stamp, blocks, static_cast<std::uint64_t>(*result.serial));
          !problem.empty()) {
        Finish(result, start, OutcomeKind::Usage, "Nothing was programmed: " + problem);
        return;
      }
      ApplyStamp(*stamp, static_cast<std::uint64_t>(*result.serial), core_.image);
    }
    view_.expectedChecksum = Word(core_.image.FileChecksum);
    Publish();

    gang::UnitDisplay panel(index_, *this);
    panel.WatchInterruption(&core_.link);
    const gang::ProgramJob& job = run_.settings_.program;
    MemoryControls controls;
    controls.SetAutoVerifyChecked(job.autoVerify);
    controls.SetProtectionFromHexChecked(job.protectionFromHex);
    controls.SetCheckedProtectionLevel(job.protectionLevel);
    gang::UnitResult programmed;
    gang::ProgramChip(core_, panel, controls, programmed);
    if (!programmed.chip.empty()) result.chip = view_.chip = programmed.chip;
    result.chipChecksum = programmed.chipChecksum;
    Finish(result, start, programmed.outcome, programmed.result, programmed.interrupted);
  }

  // `stopped`: the run's stop ended the chip part way; it did not pass, and it did not fail.
  void Finish(ChipResult& result, Clock::time_point start, OutcomeKind kind,
              const std::string& message, bool stopped = false) {
    const bool passed = kind == OutcomeKind::Success && !stopped;
    result.state = stopped  ? ChipResultState::Stopped
                   : passed ? ChipResultState::Passed
                            : ChipResultState::Failed;
    result.kind = kind;
    result.message = message;
    result.time = UtcNow();
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    try {
      run_.store_.RecordResult(run_.runId_, result);
    } catch (const RecordsError& e) {
      run_.FailRecords(e.what());
    }
    if (!stopped) ++(passed ? view_.passed : view_.failed);
    view_.phase = passed ? UnitPhase::Passed : UnitPhase::Failed;
    view_.kind = kind;
    view_.message = message;
    view_.step.clear();
    Publish();
    run_.observer_.OnResult(index_, result);
  }

  ProductionRun& run_;
  const int index_;
  const gang::UnitPort port_;
  CoreState core_;
  UnitView view_;
};

ProductionRun::ProductionRun(RunSettings settings, RecordsStore& store, RunObserver& observer)
    : settings_(std::move(settings)), store_(store), observer_(observer) {}

std::optional<Message> ProductionRun::Prepare() {
  gang::SilentObserver quiet;
  gang::UnitDisplay panel(0, quiet);
  MemoryControls controls;
  const LoadResult load = LoadHexFile(image_, panel, controls, settings_.program.hexFile);
  if (!load.Loaded()) {
    for (const Message& message : panel.Messages())
      if (message.IsFailure()) return message;
    return Message{"The file did not load: " + settings_.program.hexFile, "", OutcomeKind::File};
  }
  fileChecksum_ = Word(image_.FileChecksum);

  RunInfo run;
  run.startedAt = UtcNow();
  run.host = HostName();
  run.filePath = AbsolutePath(settings_.program.hexFile);
  run.fileSha256 = FileSha256(settings_.program.hexFile);
  run.fileChecksum = fileChecksum_;
  run.options = settings_.options;
  runId_ = store_.BeginRun(run);
  return std::nullopt;
}

RunSummary ProductionRun::Run() {
  const auto start = Clock::now();
  std::vector<std::unique_ptr<Unit>> units;
  std::vector<UnitTally> tallies(settings_.units.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < settings_.units.size(); ++i) {
    units.push_back(std::make_unique<Unit>(*this, static_cast<int>(i)));
    // The thread gets its unit, not a place in `units`, which the next push may move.
    threads.emplace_back(
        [&tallies, unit = units.back().get(), i] { tallies[i] = unit->GuardedLoop(); });
  }
  for (auto& thread : threads) thread.join();
  RunSummary summary;
  summary.units = std::move(tallies);
  summary.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::lock_guard lock(mutex_);
  summary.recordsError = recordsError_;
  return summary;
}

void ProductionRun::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
}

bool ProductionRun::ClaimChip() {
  std::lock_guard lock(mutex_);
  if (stopping_ || (settings_.count > 0 && claimed_ >= settings_.count)) return false;
  ++claimed_;
  return true;
}

bool ProductionRun::Exhausted() {
  std::lock_guard lock(mutex_);
  return settings_.count > 0 && claimed_ >= settings_.count;
}

bool ProductionRun::Pause() {
  std::unique_lock lock(mutex_);
  wake_.wait_for(lock, settings_.pollInterval, [this] { return stopping_.load(); });
  return !stopping_;
}

void ProductionRun::FailRecords(const std::string& error) {
  {
    std::lock_guard lock(mutex_);
    if (recordsError_.empty()) recordsError_ = error;
  }
  Stop();
}

}  // namespace quorvel::production
