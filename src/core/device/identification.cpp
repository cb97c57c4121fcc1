#include "device/identification.h"

#include "device/device_table.h"
#include "link/exchanges.h"

namespace quorvel {
namespace {

constexpr std::string_view kErrorCaption = "Error!";
constexpr std::string_view kNoAnswerText = "Error communication";
constexpr std::string_view kNoChipText = "Could not identify chip";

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
    panel.ShowMessage(kNoAnswerText, kErrorCaption);
  else if (core.device.ChipId == 0)
    panel.ShowMessage(kNoChipText, kErrorCaption);
  panel.StartIdleTimer();
}

void ResetCommand(CoreState& core, Panel& panel) {
  panel.StopIdleTimer();
  ResetExchange(core.link);
  if (!ResetAcknowledged(core.link)) panel.ShowMessage(kNoAnswerText, kErrorCaption);
  panel.StartIdleTimer();
}

}  // namespace quorvel
