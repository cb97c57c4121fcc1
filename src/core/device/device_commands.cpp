#include "device/device_commands.h"

#include <string>
#include <string_view>

#include "common/system_texts.h"
#include "device/block_procedures.h"
#include "device/identification.h"
#include "hexfile/hex_codec.h"
#include "hexfile/hex_loader.h"

namespace quorvel {
namespace {

void BeginCommand(CoreState& core, Panel& panel) {
  core.device.OpStatus = kOpOk;
  core.device.LinkFailed = 0;
  panel.StopIdleTimer();
}

// The shared shape of Write, Verify, Secure Device and Read Checksum (Read differs only where
// its identification went unanswered): identify, run the procedure when that worked, reset,
// then report.
struct CommandShape {
  std::string_view statusText;
  void (*procedure)(CoreState&, Panel&);
  std::int32_t failureCode;  // kOpOk: the command has no failure message of its own
  FixedMessage failure;
  Message (*success)(const CoreState&);
};

// Steps 3 to 7 of the common opening. Returns nothing; the caller does its own ending.
void RunIdentifiedCommand(CoreState& core, Panel& panel, const CommandShape& shape,
                          bool resetAfterUnansweredIdentify) {
  DeviceState& device = core.device;
  panel.SetStatusText(shape.statusText);
  IdentifyAndSelect(core, panel);
  if (device.ChipId == 0) {
    ResetTarget(core);
    panel.ShowMessage(device.LinkFailed ? texts::kErrorCommunication : texts::kCouldNotIdentify);
    return;
  }
  if (device.LinkFailed) {
    if (!resetAfterUnansweredIdentify) {
      // Read sends no reset here, but a silent unit must still be reported.
      panel.ShowMessage(texts::kErrorCommunication);
      return;
    }
  } else {
    shape.procedure(core, panel);
  }
  ResetTarget(core);
  const bool failed = shape.failureCode != kOpOk && device.OpStatus == shape.failureCode;
  if (!device.LinkFailed && !failed) panel.ShowMessage(shape.success(core));
  if (device.LinkFailed) panel.ShowMessage(texts::kErrorCommunication);
  if (failed) panel.ShowMessage(shape.failure);
}

Message ChecksumMessage(const CoreState& core) {
  const auto high = ByteToHex(core.device.DeviceChecksum[0]);
  const auto low = ByteToHex(core.device.DeviceChecksum[1]);
  return {std::string(texts::kChecksumPrefix) + std::string{high[0], high[1], low[0], low[1]},
          std::string(texts::kChecksumCaption), OutcomeKind::Success};
}

template <const FixedMessage& Success>
Message Fixed(const CoreState&) {
  return Success;
}

const CommandShape kRead{texts::kOperationRead, ReadBlocks, kOpReadEchoWrong,
                         texts::kCouldNotRead, Fixed<texts::kReadSuccess>};
const CommandShape kWrite{texts::kOperationWrite, WriteBlocks, kOpWriteRefused,
                          texts::kCouldNotWrite, Fixed<texts::kWriteSuccess>};
const CommandShape kVerify{texts::kOperationVerify, VerifyBlocks, kOpVerifyFailed,
                           texts::kVerifyFail, Fixed<texts::kVerifySuccess>};
const CommandShape kSecure{texts::kOperationSecure, SecureChip, kOpSecureRefused,
                           texts::kCouldNotSecure, Fixed<texts::kSecureSuccess>};
const CommandShape kChecksum{texts::kOperationChecksum,
                             [](CoreState& core, Panel&) { ReadDeviceChecksum(core); }, kOpOk,
                             {}, ChecksumMessage};

// The ending of the commands on the UI thread.
void EndOnUiThread(Panel& panel) {
  panel.SetStatusText(texts::kOperationIdle);
  panel.StartIdleTimer();
}

void RunOnUiThread(CoreState& core, Panel& panel, const CommandShape& shape) {
  BeginCommand(core, panel);
  RunIdentifiedCommand(core, panel, shape, true);
  EndOnUiThread(panel);
}

}  // namespace

void ProgramAutoReload(CoreState& core, Panel& panel) {
  if (panel.AutoReloadChecked()) ReloadHexFile(core.image, panel);
}

void ProgramCommand(CoreState& core, Panel& panel) {
  DeviceState& device = core.device;
  panel.SetMainWindowEnabled(false);
  device.OpStatus = kOpOk;
  panel.StopIdleTimer();
  device.LinkFailed = 0;

  // Between the steps only OpStatus ends the run: a step that went unanswered lets the next
  // ones try, each stopping at its own first silence, and the end says "Error communication".
  IdentifyAndSelect(core, panel);
  if (!device.LinkFailed && device.ChipId != 0) {
    [&] {
      panel.SetStatusText(texts::kOperationErase);
      EraseChip(core);
      if (device.OpStatus != kOpOk) return;
      panel.SetStatusText(texts::kOperationWrite);
      WriteBlocks(core, panel);
      if (device.OpStatus != kOpOk) return;
      if (panel.AutoVerifyChecked()) {
        panel.SetStatusText(texts::kOperationVerify);
        VerifyBlocks(core, panel);
        if (device.OpStatus != kOpOk) return;
      }
      panel.SetStatusText(texts::kOperationSecure);
      SecureChip(core, panel);
      if (device.OpStatus != kOpOk) return;
      panel.SetStatusText(texts::kOperationChecksum);
      ReadDeviceChecksum(core);
      if (device.DeviceChecksum[0] != core.image.FileChecksum[0] ||
          device.DeviceChecksum[1] != core.image.FileChecksum[1])
        device.OpStatus = kOpChecksumDiffers;
    }();
  }
  ResetTarget(core);

  if (device.LinkFailed) {
    panel.ShowMessage(texts::kErrorCommunication);
  } else {
    if (device.ChipId == 0) panel.ShowMessage(texts::kCouldNotIdentify);
    switch (device.OpStatus) {
      case kOpEraseRefused: panel.ShowMessage(texts::kCouldNotErase); break;
      case kOpWriteRefused: panel.ShowMessage(texts::kCouldNotWrite); break;
      case kOpVerifyFailed: panel.ShowMessage(texts::kVerifyFail); break;
      case kOpSecureRefused: panel.ShowMessage(texts::kCouldNotSecure); break;
      case kOpChecksumDiffers: panel.ShowMessage(texts::kChecksumError); break;
      default: break;
    }
    if (device.OpStatus == kOpOk && device.ChipId != 0) panel.ShowMessage(texts::kProgramSuccess);
  }
  panel.SetMainWindowEnabled(true);
  panel.StartIdleTimer();
}

void ReadCommand(CoreState& core, Panel& panel) {
  panel.SetMainWindowEnabled(false);
  BeginCommand(core, panel);
  RunIdentifiedCommand(core, panel, kRead, false);
  panel.SetMainWindowEnabled(true);
  panel.SetStatusText(texts::kOperationIdle);
  panel.StartIdleTimer();
}

void WriteCommand(CoreState& core, Panel& panel) {
  panel.SetMainWindowEnabled(false);
  BeginCommand(core, panel);
  RunIdentifiedCommand(core, panel, kWrite, true);
  panel.SetStatusText(texts::kOperationIdle);
  panel.SetMainWindowEnabled(true);
  panel.StartIdleTimer();
}

void VerifyCommand(CoreState& core, Panel& panel) { RunOnUiThread(core, panel, kVerify); }
void SecureDeviceCommand(CoreState& core, Panel& panel) { RunOnUiThread(core, panel, kSecure); }
void ReadChecksumCommand(CoreState& core, Panel& panel) { RunOnUiThread(core, panel, kChecksum); }

void EraseCommand(CoreState& core, Panel& panel) {
  DeviceState& device = core.device;
  panel.StopIdleTimer();
  device.LinkFailed = 0;
  device.OpStatus = kOpOk;
  panel.SetStatusText(texts::kOperationErase);
  // Erase leaves the device list alone: the whole chip goes, whatever its size.
  IdentifyChip(core);
  if (device.ChipId == 0) {
    ResetTarget(core);
    // The words are the same either way; what they report is not.
    panel.ShowMessage(device.LinkFailed ? texts::kCouldNotIdentifyUnanswered
                                        : texts::kCouldNotIdentify);
  } else {
    if (!device.LinkFailed) EraseChip(core);
    ResetTarget(core);
    if (device.LinkFailed) panel.ShowMessage(texts::kErrorCommunication);
    if (device.OpStatus == kOpEraseRefused) panel.ShowMessage(texts::kCouldNotErase);
  }
  EndOnUiThread(panel);
}

}  // namespace quorvel
