#include "run_unit.h"

#include <cstring>

#include "chip_programmer.h"
#include "common/device_table.h"
#include "common/system_texts.h"
#include "device/identification.h"
#include "link/programmer_port.h"
#include "unit_display.h"

namespace quorvel::production {

RunEngine::Unit::Unit(RunEngine& run, int index)
    : run_(run), index_(index), port_(run.request_.units[static_cast<std::size_t>(index)]) {
  view_.port = port_.port;
  // A reply that names no chip (a wrong speed gives such) is no chip to program.
  core_.unknownChips = UnknownChips::Refuse;
  // A stop ends a chip in progress at its next exchange boundary, not at its end.
  core_.link.StopWhen(&run_.stopping_);
  if (run_.request_.prepareLink) run_.request_.prepareLink(index_, core_.link);
}

Tally RunEngine::Unit::GuardedLoop() {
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

void RunEngine::Unit::Loop() {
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

void RunEngine::Unit::ProgramNow() {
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

void RunEngine::Unit::LookOnce() {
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

void RunEngine::Unit::Armed() {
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

void RunEngine::Unit::Publish() {
  const RecordsState records = run_.recorder_.State();
  view_.recordsOffline = records.offline;
  view_.resultsWaiting = records.waiting;
  run_.observer_.OnUnitChanged(index_, view_);
}

bool RunEngine::Unit::Pause() {
  const bool go = run_.Pause();
  const RecordsState records = run_.recorder_.State();
  if (records.offline != view_.recordsOffline || records.waiting != view_.resultsWaiting) Publish();
  return go;
}

bool RunEngine::Unit::AwaitRecords() {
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

void RunEngine::Unit::ShowProgramming(const std::string& chip) {
  view_.phase = UnitPhase::Programming;
  view_.chip = chip;
  view_.step.clear();
  view_.position = view_.max = 0;
  view_.serial.reset();
  view_.message.clear();
  view_.kind = OutcomeKind::Success;
  view_.expectedChecksum.reset();
  view_.recorded = true;
  Publish();  // at once: the face shows the chip was found before its number is taken
}

void RunEngine::Unit::ProgramFoundChip(Clock::time_point start, ChipOutcome outcome) {
  outcome.devicePath = port_.devicePath;
  // Now, without a look first, no chip is known until the command identifies one.
  const auto entry = DeviceForIndex(KnownDeviceIndexForChipId(core_.device.ChipId).value_or(-1));
  ShowProgramming(entry ? std::string(entry->name) : "");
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
  if (!StartTake(start, outcome, entry ? entry->blocks : 0, take)) return;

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
  EndProgrammed(outcome, start, programmed, hold);
}

}  // namespace quorvel::production
