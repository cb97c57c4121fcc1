#include "chip_programmer.h"

#include "common/device_table.h"
#include "common/memory_controls.h"
#include "interruption.h"
#include "link/exchanges.h"
#include "program_settings.h"

namespace quorvel::production {

namespace {

// The first failure says why a chip failed; without one, the last message says how it ended.
void DecideResult(const UnitDisplay& display, ProgrammedChip& chip) {
  chip.messages = display.Messages();
  for (const Message& message : chip.messages) {
    if (message.IsFailure()) {
      chip.outcome = message.kind;
      chip.result = message.text;
      break;
    }
  }
  chip.succeeded = !chip.messages.empty() && chip.outcome == OutcomeKind::Success;
  if (chip.result.empty() && !chip.messages.empty()) chip.result = chip.messages.back().text;
  // A command that ended without a failure, yet not with success, did not program the chip.
  if (!chip.succeeded && chip.outcome == OutcomeKind::Success) chip.outcome = OutcomeKind::Chip;
}

}  // namespace

ProgrammedChip ProgramChip(CoreState& core, UnitDisplay& display, const ProgramSettings& settings,
                           const ChipCheck& check, const WriteGate& gate) {
  // Each unit has controls of its own, so no two units share a device list.
  MemoryControls controls;
  controls.SetAutoVerifyChecked(settings.autoVerify);
  controls.SetProtectionFromHexChecked(settings.protectionFromHex);
  controls.SetCheckedProtectionLevel(settings.protectionLevel);
  ProgrammedChip chip;
  const WriteGate noted = [&](int block, int blocks) {
    chip.held = gate && !gate(block, blocks);
    return !chip.held;
  };
  ProgramCommand(core, display, controls, check, noted);

  const DeviceState& device = core.device;
  const auto entry = DeviceForIndex(controls.SelectedDeviceIndex());
  if (device.ChipId != 0 && entry) chip.chip = std::string(entry->name);
  const bool checksumRead = !chip.held && !device.LinkFailed && device.ChipId != 0 &&
                            (device.OpStatus == kOpOk || device.OpStatus == kOpChecksumDiffers);
  if (checksumRead) chip.chipChecksum = LastChipChecksum(device);
  if (!device.LinkFailed && device.OpStatus == kOpVerifyFailed) chip.verifyFailure = device.LastVerifyFailure;
  DecideResult(display, chip);
  if (core.link.Interrupted()) {
    // The reset that ends every command still goes out, and the result says where it
    // stopped instead of what the refused exchanges made the command say.
    core.link.StopWhen(nullptr);
    Reset(core.link);
    chip.interrupted = true;
    chip.succeeded = false;
    chip.outcome = OutcomeKind::Link;
    chip.result = InterruptedText(core.link, entry ? entry->blocks : 0);
    chip.chipChecksum.reset();
    chip.verifyFailure.reset();
  }
  return chip;
}

}  // namespace quorvel::production
