#include "device/device_commands.h"

#include <string>
#include <string_view>

#include "device/block_procedures.h"
#include "device/identification.h"
#include "hexfile/hex_codec.h"
#include "hexfile/hex_loader.h"

namespace quorvel {
namespace {

constexpr std::string_view kErrorCaption = "Error!";
constexpr std::string_view kErrorCommunication = "Error communication";
constexpr std::string_view kCouldNotIdentify = "Could not identify chip";
constexpr std::string_view kIdleText = "Operation: Idle";

void ShowError(Panel& panel, std::string_view text) { panel.ShowMessage(text, kErrorCaption); }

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
  std::int32_t failureCode;      // kOpOk: the command has no failure message of its own
  std::string_view failureText;
  std::string (*successText)(const CoreState&);
  std::string_view successCaption;
};

// Steps 3 to 7 of the common opening. Returns nothing; the caller does its own ending.
void RunIdentifiedCommand(CoreState& core, Panel& panel, const CommandShape& shape,
                          bool resetAfterUnansweredIdentify) {
  DeviceState& device = core.device;
  panel.SetStatusText(shape.statusText);
  IdentifyAndSelect(core, panel);
  if (device.ChipId == 0) {
    ResetTarget(core);
    ShowError(panel, device.LinkFailed ? kErrorCommunication : kCouldNotIdentify);
    return;
  }
  if (device.LinkFailed) {
    if (!resetAfterUnansweredIdentify) {
      // Read sends no reset here, but a silent unit must still be reported.
      ShowError(panel, kErrorCommunication);
      return;
    }
  } else {
    shape.procedure(core, panel);
  }
  ResetTarget(core);
  const bool failed = shape.failureCode != kOpOk && device.OpStatus == shape.failureCode;
  if (!device.LinkFailed && !failed)
    panel.ShowMessage(shape.successText(core), shape.successCaption);
  if (device.LinkFailed) ShowError(panel, kErrorCommunication);
  if (failed) ShowError(panel, shape.failureText);
}

std::string ChecksumText(const CoreState& core) {
  const auto high = ByteToHex(core.device.DeviceChecksum[0]);
  const auto low = ByteToHex(core.device.DeviceChecksum[1]);
  return "Checksum = " + std::string{high[0], high[1], low[0], low[1]};
}

template <const char* Text>
std::string FixedText(const CoreState&) {
  return Text;
}
constexpr char kReadSuccess[] = "Read succesfull";
constexpr char kWriteSuccess[] = "Write succesfull";
constexpr char kVerifySuccess[] = "Verify succesfull";
constexpr char kSecureSuccess[] = "Secure succesfull";

const CommandShape kRead{"Operation: Read", ReadBlocks, kOpReadEchoWrong, "Could not read",
                         FixedText<kReadSuccess>, "Read"};
const CommandShape kWrite{"Operation: Write", WriteBlocks, kOpWriteRefused, "Could not write",
                          FixedText<kWriteSuccess>, "Write"};
const CommandShape kVerify{"Operation: Verify", VerifyBlocks, kOpVerifyFailed, "Verify fail",
                           FixedText<kVerifySuccess>, "Verify"};
const CommandShape kSecure{"Operation: Secure", SecureChip, kOpSecureRefused, "Could not secure",
                           FixedText<kSecureSuccess>, "Secure"};
const CommandShape kChecksum{"Operation: Checksum",
                             [](CoreState& core, Panel&) { ReadDeviceChecksum(core); }, kOpOk,
                             {}, ChecksumText, "Checksum"};

// The ending of the commands on the UI thread.
void EndOnUiThread(Panel& panel) {
  panel.SetStatusText(kIdleText);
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
      panel.SetStatusText("Operation: Erase");
      EraseChip(core);
      if (device.OpStatus != kOpOk) return;
      panel.SetStatusText("Operation: Write");
      WriteBlocks(core, panel);
      if (device.OpStatus != kOpOk) return;
      if (panel.AutoVerifyChecked()) {
        panel.SetStatusText("Operation: Verify");
        VerifyBlocks(core, panel);
        if (device.OpStatus != kOpOk) return;
      }
      panel.SetStatusText("Operation: Secure");
      SecureChip(core, panel);
      if (device.OpStatus != kOpOk) return;
      panel.SetStatusText("Operation: Checksum");
      ReadDeviceChecksum(core);
      if (device.DeviceChecksum[0] != core.image.FileChecksum[0] ||
          device.DeviceChecksum[1] != core.image.FileChecksum[1])
        device.OpStatus = kOpChecksumDiffers;
    }();
  }
  ResetTarget(core);

  if (device.LinkFailed) {
    ShowError(panel, kErrorCommunication);
  } else {
    if (device.ChipId == 0) ShowError(panel, kCouldNotIdentify);
    switch (device.OpStatus) {
      case kOpEraseRefused: ShowError(panel, "Could not erase"); break;
      case kOpWriteRefused: ShowError(panel, "Could not write"); break;
      case kOpVerifyFailed: ShowError(panel, "Verify fail"); break;
      case kOpSecureRefused: ShowError(panel, "Could not secure"); break;
      case kOpChecksumDiffers: ShowError(panel, "Checksum error"); break;
      default: break;
    }
    if (device.OpStatus == kOpOk && device.ChipId != 0)
      panel.ShowMessage("Program succesfull", "Program");
  }
  panel.SetMainWindowEnabled(true);
  panel.StartIdleTimer();
}

void ReadCommand(CoreState& core, Panel& panel) {
  panel.SetMainWindowEnabled(false);
  BeginCommand(core, panel);
  RunIdentifiedCommand(core, panel, kRead, false);
  panel.SetMainWindowEnabled(true);
  panel.SetStatusText(kIdleText);
  panel.StartIdleTimer();
}

void WriteCommand(CoreState& core, Panel& panel) {
  panel.SetMainWindowEnabled(false);
  BeginCommand(core, panel);
  RunIdentifiedCommand(core, panel, kWrite, true);
  panel.SetStatusText(kIdleText);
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
  panel.SetStatusText("Operation: Erase");
  // Erase leaves the device list alone: the whole chip goes, whatever its size.
  IdentifyChip(core);
  if (device.ChipId == 0) {
    ResetTarget(core);
    ShowError(panel, kCouldNotIdentify);
  } else {
    if (!device.LinkFailed) EraseChip(core);
    ResetTarget(core);
    if (device.LinkFailed) ShowError(panel, kErrorCommunication);
    if (device.OpStatus == kOpEraseRefused) ShowError(panel, "Could not erase");
  }
  EndOnUiThread(panel);
}

}  // namespace quorvel
