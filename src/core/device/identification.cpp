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
  // Only a whole answer identifies a chip: the bytes an earlier reply left behind never add
  // up to an id, so a silent or cut-off unit identifies nothing.
  const auto answer = Identify(core.link);
  if (!answer) {
    core.device.LinkFailed = 1;
    core.device.ChipId = 0;
    return;
  }
  core.device.ChipId = (*answer)[0] + (*answer)[1];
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
    display.ShowMessage(texts::kCouldNotIdentify);
  display.StartIdleTimer();
}

void ResetCommand(CoreState& core, Display& display) {
  display.StopIdleTimer();
  if (!ResetAcknowledged(core.link)) display.ShowMessage(texts::kErrorCommunication);
  display.StartIdleTimer();
}

}  // namespace quorvel
