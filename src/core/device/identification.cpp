#include "device/identification.h"

#include "common/system_texts.h"
#include "common/device_table.h"
#include "link/exchanges.h"

namespace quorvel {
namespace {

// The reset exchange; true when the unit answered "o".
bool ResetAcknowledged(SerialLink& link) {
  return Reset(link) == kAcknowledge;
}

}  // namespace

void IdentifyChip(CoreState& core) {
  DeviceState& device = core.device;
  // Where a reply that names no chip is refused, the chip is asked for once more first: a late
  // byte of an earlier exchange (the unit of a program killed mid-write still acknowledges its
  // last block) spoils one reply, while a wrong speed spoils the second as well.
  const int asks = core.unknownChips == UnknownChips::Refuse ? 2 : 1;
  for (int ask = 0; ask < asks; ++ask) {
    device.RefusedReply.reset();
    // Only a whole answer identifies a chip: the bytes an earlier reply left behind never add
    // up to an id, so a silent or cut-off unit identifies nothing.
    const auto answer = Identify(core.link);
    if (!answer) {
      device.LinkFailed = 1;
      device.ChipId = 0;
      return;
    }
    device.ChipId = (*answer)[0] + (*answer)[1];
    const bool known = device.ChipId == 0 || KnownDeviceIndexForChipId(device.ChipId);
    if (known || core.unknownChips == UnknownChips::TakeAsLargest) return;
    device.ChipId = 0;
    device.RefusedReply = *answer;
  }
}

Message CouldNotIdentifyMessage(const DeviceState& device) {
  if (!device.RefusedReply) return texts::kCouldNotIdentify;
  char reply[16];
  std::snprintf(reply, sizeof reply, "0x%02x 0x%02x", (*device.RefusedReply)[0], (*device.RefusedReply)[1]);
  return {std::string(texts::kCouldNotIdentifyText) + ": the unit answered " + reply +
              ", which names no chip Quorvel programs; check the speed (--baud)",
          std::string(texts::kErrorCaption), texts::kCouldNotIdentify.kind};
}

void SelectDeviceFromChipId(CoreState& core, Controls& controls) {
  if (core.device.LinkFailed) return;
  controls.SelectDevice(DeviceIndexForChipId(core.device.ChipId));
}

void IdentifyAndSelect(CoreState& core, Controls& controls) {
  IdentifyChip(core);
  SelectDeviceFromChipId(core, controls);
}

void ResetTarget(CoreState& core) {
  if (!ResetAcknowledged(core.link)) core.device.LinkFailed = 1;
}

void IdentifyCommand(CoreState& core, Display& display, Controls& controls) {
  display.StopIdleTimer();
  core.device.LinkFailed = 0;
  IdentifyAndSelect(core, controls);
  ResetTarget(core);
  if (core.device.LinkFailed)
    display.ShowMessage(texts::kErrorCommunication);
  else if (core.device.ChipId == 0)
    display.ShowMessage(CouldNotIdentifyMessage(core.device));
  display.StartIdleTimer();
}

void ResetCommand(CoreState& core, Display& display) {
  display.StopIdleTimer();
  if (!ResetAcknowledged(core.link)) display.ShowMessage(texts::kErrorCommunication);
  display.StartIdleTimer();
}

}  // namespace quorvel
