#include "device/identification.h"

#include "common/system_texts.h"
#include "device/device_table.h"
#include "link/exchanges.h"

namespace quorvel {
namespace {

bool ResetAcknowledged(const SerialLink& link) {
  return link.BytesRead != 0 && link.RxBuffer[0] == kAcknowledge;
}

}  // namespace

void IdentifyChip(CoreState& core) {
  IdentifyExchange(core.link);
  if (core.link.BytesRead == 0) core.device.LinkFailed = 1;
  // Taken reply or not: without one these are what the last reply left in the buffer.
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
  ResetExchange(core.link);
  if (!ResetAcknowledged(core.link)) core.device.LinkFailed = 1;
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
  ResetExchange(core.link);
  if (!ResetAcknowledged(core.link)) panel.ShowMessage(texts::kErrorCommunication);
  panel.StartIdleTimer();
}

}  // namespace quorvel
