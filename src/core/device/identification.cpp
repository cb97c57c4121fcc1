#include "device/identification.h"

#include "common/system_texts.h"
#include "device/device_table.h"
#include "link/exchanges.h"

namespace quorvel {
namespace {

// The reset exchange; true when the unit answered "o".
bool ResetExchangeAcknowledged(SerialLink& link) {
  return ResetExchange(link) && link.RxBuffer[0] == kAcknowledge;
}

}  // namespace

void IdentifyChip(CoreState& core) {
  // Only a whole answer identifies a chip: the bytes an earlier reply left in RxBuffer never
  // add up to an id, so a silent or cut-off unit identifies nothing.
  if (!IdentifyExchange(core.link)) {
    core.device.LinkFailed = 1;
    core.device.ChipId = 0;
    return;
  }
  core.device.ChipId = core.link.RxBuffer[0] + core.link.RxBuffer[1];
}

void SelectDeviceFromChipId(CoreState& core, Panel& panel) {
  if (core.device.LinkFailed) return;
  panel.SelectDevice(DeviceIndexForChipId(core.device.ChipId));
}

void IdentifyAndSelect(CoreState& core, Panel& panel) {
  IdentifyChip(core);
  SelectDeviceFromChipId(core, panel);
}

void ResetTarget(CoreState& core) {
  if (!ResetExchangeAcknowledged(core.link)) core.device.LinkFailed = 1;
}

void IdentifyCommand(CoreState& core, Panel& panel) {
  panel.StopIdleTimer();
  core.device.LinkFailed = 0;
  IdentifyAndSelect(core, panel);
  ResetTarget(core);
  if (core.device.LinkFailed)
    panel.ShowMessage(texts::kErrorCommunication);
  else if (core.device.ChipId == 0)
    panel.ShowMessage(texts::kCouldNotIdentify);
  panel.StartIdleTimer();
}

void ResetCommand(CoreState& core, Panel& panel) {
  panel.StopIdleTimer();
  if (!ResetExchangeAcknowledged(core.link)) panel.ShowMessage(texts::kErrorCommunication);
  panel.StartIdleTimer();
}

}  // namespace quorvel
