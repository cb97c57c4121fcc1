#include "gang_program.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <thread>

#include "common/device_table.h"
#include "common/memory_controls.h"
#include "core_state.h"
#include "device/device_commands.h"
#include "hexfile/hex_loader.h"
#include "link/programmer_port.h"
#include "interruption.h"
#include "link/exchanges.h"

namespace quorvel::gang {

namespace {

std::uint16_t Word(const std::uint8_t (&bytes)[2]) {
  return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

// The first failure says why a unit failed; without one, the last message says how it ended.
void DecideResult(const UnitDisplay& panel, UnitResult& result) {
  result.messages = panel.Messages();
  for (const Message& message : result.messages) {
    if (message.IsFailure()) {
      result.outcome = message.kind;
      result.result = message.text;
      break;
    }
  }
  result.succeeded = !result.messages.empty() && result.outcome == OutcomeKind::Success;
  if (result.result.empty() && !result.messages.empty())
    result.result = result.messages.back().text;
}

// A unit that a stop interrupted: the reset that ends every command still goes out, and the
// result says where it stopped instead of what the refused exchanges made the command say.
void EndInterrupted(CoreState& core, Controls& controls, UnitResult& result) {
  core.link.StopWhen(nullptr);
  Reset(core.link);
  const auto entry = DeviceForIndex(controls.SelectedDeviceIndex());
  result.interrupted = true;
  result.succeeded = false;
  result.outcome = OutcomeKind::Link;
  result.result = InterruptedText(core.link, entry ? entry->blocks : 0);
  result.chipChecksum.reset();
}

void ProgramOne(int unit, const UnitPort& port, const ProgramJob& job, UnitObserver& observer,
                UnitResult& result) {
  const auto start = std::chrono::steady_clock::now();
  CoreState core;
  UnitDisplay panel(unit, observer);
  // Each unit has controls of its own, so no two units share a device list.
  MemoryControls controls;
  controls.SetAutoVerifyChecked(job.autoVerify);
  controls.SetProtectionFromHexChecked(job.protectionFromHex);
  controls.SetCheckedProtectionLevel(job.protectionLevel);

  // The file first: a unit whose file is wrong never touches its chip.
  int openError = 0;
  bool programmed = false;
  const LoadResult load = LoadHexFile(core.image, panel, controls, job.hexFile);
  if (load.Loaded()) result.fileChecksum = Word(core.image.FileChecksum);
  if (load.Loaded() || job.force) {
    openError = OpenProgrammerPort(core.link, port.port, port.devicePath, port.baud, panel);
    if (openError == 0) {
      core.link.StopWhen(job.stop);
      panel.WatchInterruption(&core.link);
      ProgramChip(core, panel, controls, result);
      programmed = true;
    }
  }
  if (!programmed) DecideResult(panel, result);
  if (openError != 0) result.result += std::string(": ") + std::strerror(openError);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  result.seconds = elapsed.count();
}

}  // namespace

void ProgramChip(CoreState& core, UnitDisplay& panel, Controls& controls, UnitResult& result) {
  ProgramCommand(core, panel, controls);
  const DeviceState& device = core.device;
  if (device.ChipId != 0) {
    if (const auto entry = DeviceForIndex(controls.SelectedDeviceIndex()))
      result.chip = std::string(entry->name);
  }
  const bool checksumRead = !device.LinkFailed && device.ChipId != 0 &&
                            (device.OpStatus == kOpOk || device.OpStatus == kOpChecksumDiffers);
  if (checksumRead) result.chipChecksum = Word(device.DeviceChecksum);
  DecideResult(panel, result);
  if (core.link.Interrupted()) EndInterrupted(core, controls, result);
}

std::vector<UnitResult> ProgramAll(const std::vector<UnitPort>& units, const ProgramJob& job,
                                   UnitObserver& observer,
                                   const std::function<void(const UnitResult&)>& onResult) {
  std::vector<UnitResult> results(units.size());
  std::vector<std::thread> workers;
  workers.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    results[i].port = units[i].port;
    workers.emplace_back([&, i] {
      try {
        ProgramOne(static_cast<int>(i), units[i], job, observer, results[i]);
      } catch (const std::exception& e) {
        // One unit's failure is its own; the others go on.
        results[i].succeeded = false;
        results[i].outcome = OutcomeKind::Chip;
        results[i].result = e.what();
      } catch (...) {
        results[i].succeeded = false;
        results[i].outcome = OutcomeKind::Chip;
        results[i].result = "the unit's run ended on an unknown error";
      }
      if (onResult) onResult(results[i]);
    });
  }
  for (auto& worker : workers) worker.join();
  return results;
}

}  // namespace quorvel::gang
