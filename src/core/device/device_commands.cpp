/*
 * Runs the commands on the target chip as whole sequences: clear the result fields, identify, run
 * the block procedures, reset, then show the messages. The steps hand their outcome on through
 * DeviceState, where OpStatus holds a refusal or mismatch and LinkFailed a missing answer, so both
 * must be cleared before the first exchange. Read, Write, Verify, Secure Device and Read Checksum
 * share one routine driven by a CommandShape, Program chains several procedures between one
 * identification and one reset, and Erase has a shorter sequence of its own. The reset precedes
 * the messages because an unanswered reset also sets LinkFailed and so changes what is shown.
 */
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

// ResetTarget sets LinkFailed but never clears it, so a failure left by the previous command would
// be reported again by this one without the clearing here. The idle timer stopped here is started
// again by the caller's ending.
void BeginCommand(CoreState& core, Display& display) {
  core.device.OpStatus = kOpOk;
  core.device.LinkFailed = 0;
  display.StopIdleTimer();
}

// The shared shape of Write, Verify, Secure Device and Read Checksum (Read differs only where
// its identification went unanswered): identify, run the procedure when that worked, reset,
// then report.
struct CommandShape {
  std::string_view statusText;
  // Returns nothing: the outcome is read from OpStatus and LinkFailed afterwards.
  void (*procedure)(CoreState&, Display&, Controls&);
  std::int32_t failureCode;  // kOpOk: the command has no failure message of its own
  FixedMessage failure;
  // A function rather than a ready message, because the checksum text can be built only after the
  // procedure has run.
  Message (*success)(const CoreState&);
};

// Steps 3 to 7 of the common opening. Returns nothing; the caller does its own ending.
void RunIdentifiedCommand(CoreState& core, Display& display, Controls& controls,
                          const CommandShape& shape, bool resetAfterUnansweredIdentify) {
  DeviceState& device = core.device;
  display.SetStatusText(shape.statusText);
  IdentifyAndSelect(core, controls);
  // ChipId is 0 after a silent identify, a sum of zero and a refused reply alike; LinkFailed tells
  // the first from the other two.
  if (device.ChipId == 0) {
    ResetTarget(core);
    // Read after the reset, so a unit that answered the identify but not the reset is reported as
    // a communication error too.
    display.ShowMessage(device.LinkFailed ? Message(texts::kErrorCommunication) : CouldNotIdentifyMessage(device));
    return;
  }
  if (device.LinkFailed) {
    if (!resetAfterUnansweredIdentify) {
      // Read sends no reset here, but a silent unit must still be reported.
      display.ShowMessage(texts::kErrorCommunication);
      return;
    }
  } else {
    shape.procedure(core, display, controls);
  }
  ResetTarget(core);
  // Without the kOpOk test, Read Checksum, whose failureCode is kOpOk, would count as failed
  // exactly when its status is good.
  const bool failed = shape.failureCode != kOpOk && device.OpStatus == shape.failureCode;
  if (!device.LinkFailed && !failed) display.ShowMessage(shape.success(core));
  // Independent of the next test: a refused write (OpStatus 2) followed by an unanswered reset
  // shows the communication error first, then the refusal.
  if (device.LinkFailed) display.ShowMessage(texts::kErrorCommunication);
  if (failed) display.ShowMessage(shape.failure);
}

Message ChecksumSuccess(const CoreState& core) { return ChecksumMessage(core.device); }

// Turns a fixed message into a plain function that fits CommandShape::success; the message is
// bound at compile time, so nothing is captured.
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
// Fits ReadDeviceChecksum, which needs neither display nor controls, to the signature of
// CommandShape::procedure.
void ReadChecksumOnly(CoreState& core, Display&, Controls&) { ReadDeviceChecksum(core); }

// The empty failure message is never shown, since kOpOk as failureCode keeps `failed` false.
const CommandShape kChecksum{texts::kOperationChecksum, ReadChecksumOnly, kOpOk, {},
                             ChecksumSuccess};

// The ending of the commands on the UI thread.
void EndOnUiThread(Display& display) {
  display.SetStatusText(texts::kOperationIdle);
  display.StartIdleTimer();
}

void RunOnUiThread(CoreState& core, Display& display, Controls& controls,
                   const CommandShape& shape) {
  BeginCommand(core, display);
  RunIdentifiedCommand(core, display, controls, shape, true);
  EndOnUiThread(display);
}

}  // namespace

std::uint16_t LastChipChecksum(const DeviceState& device) {
  // The high byte comes first: 0x12 and 0x34 give 0x1234.
  return static_cast<std::uint16_t>(device.DeviceChecksum[0] << 8 | device.DeviceChecksum[1]);
}

Message ChecksumMessage(std::uint16_t checksum) {
  return {std::string(texts::kChecksumPrefix) + ChecksumText(checksum),
          std::string(texts::kChecksumCaption), OutcomeKind::Success};
}

Message ChecksumMessage(const DeviceState& device) { return ChecksumMessage(LastChipChecksum(device)); }

void ProgramAutoReload(CoreState& core, Display& display, Controls& controls) {
  if (controls.AutoReloadChecked()) ReloadHexFile(core.image, display, controls);
}

void ProgramCommand(CoreState& core, Display& display, Controls& controls, const ChipCheck& check,
                    const WriteGate& gate) {
  DeviceState& device = core.device;
  // No path returns before the end of the function, so the window is enabled again whatever the
  // outcome.
  display.SetMainWindowEnabled(false);
  device.OpStatus = kOpOk;
  display.StopIdleTimer();
  device.LinkFailed = 0;

  // Between the steps only OpStatus ends the run: a step that went unanswered lets the next
  // ones try, each stopping at its own first silence, and the end says "Error communication".
  IdentifyAndSelect(core, controls);
  std::optional<Message> refusal;
  bool held = false;
  // IdentifyAndSelect has already moved the device list to the chip found, so the index passed is
  // that chip's. An empty check refuses nothing.
  if (check && !device.LinkFailed && device.ChipId != 0) refusal = check(controls.SelectedDeviceIndex());
  if (!refusal && !device.LinkFailed && device.ChipId != 0) {
    // A lambda, so that a return inside it skips only the remaining steps and still reaches the
    // reset and the messages below.
    [&] {
      display.SetStatusText(texts::kOperationErase);
      EraseChip(core);
      if (device.OpStatus != kOpOk) return;
      display.SetStatusText(texts::kOperationWrite);
      if (!WriteBlocksThrough(core, display, controls, gate)) {
        // Kept apart from OpStatus, which stays kOpOk when the gate holds the writing back;
        // without this flag the end would report success.
        held = true;
        return;
      }
      if (device.OpStatus != kOpOk) return;
      if (controls.AutoVerifyChecked()) {
        display.SetStatusText(texts::kOperationVerify);
        VerifyBlocks(core, display, controls);
        if (device.OpStatus != kOpOk) return;
      }
      display.SetStatusText(texts::kOperationSecure);
      SecureChip(core, display, controls);
      if (device.OpStatus != kOpOk) return;
      display.SetStatusText(texts::kOperationChecksum);
      ReadDeviceChecksum(core);
      // An unanswered checksum read leaves the earlier bytes in DeviceChecksum, so this comparison
      // can then set kOpChecksumDiffers; LinkFailed is tested first below, and the user sees only
      // the communication error.
      if (device.DeviceChecksum[0] != core.image.FileChecksum[0] ||
          device.DeviceChecksum[1] != core.image.FileChecksum[1])
        device.OpStatus = kOpChecksumDiffers;
    }();
  }
  ResetTarget(core);

  // The first reason that applies wins: a refusal or a held write hides a LinkFailed, even one set
  // by the reset, and LinkFailed hides the status codes.
  if (refusal) {
    display.ShowMessage(*refusal);
  } else if (held) {
    // The caller says why.
  } else if (device.LinkFailed) {
    display.ShowMessage(texts::kErrorCommunication);
  } else {
    if (device.ChipId == 0) display.ShowMessage(CouldNotIdentifyMessage(device));
    switch (device.OpStatus) {
      case kOpEraseRefused: display.ShowMessage(texts::kCouldNotErase); break;
      case kOpWriteRefused: display.ShowMessage(texts::kCouldNotWrite); break;
      case kOpVerifyFailed: display.ShowMessage(texts::kVerifyFail); break;
      case kOpSecureRefused: display.ShowMessage(texts::kCouldNotSecure); break;
      case kOpChecksumDiffers: display.ShowMessage(texts::kChecksumError); break;
      default: break;
    }
    // With no chip identified no step ran and OpStatus is still kOpOk, so ChipId must be tested as
    // well.
    if (device.OpStatus == kOpOk && device.ChipId != 0) display.ShowMessage(texts::kProgramSuccess);
  }
  display.SetMainWindowEnabled(true);
  display.StartIdleTimer();
}

void ReadCommand(CoreState& core, Display& display, Controls& controls) {
  display.SetMainWindowEnabled(false);
  BeginCommand(core, display);
  RunIdentifiedCommand(core, display, controls, kRead, false);
  display.SetMainWindowEnabled(true);
  display.SetStatusText(texts::kOperationIdle);
  display.StartIdleTimer();
}

// RunIdentifiedCommand returns here on failures too, so the window is enabled and the timer
// started on each outcome.
void WriteCommand(CoreState& core, Display& display, Controls& controls) {
  display.SetMainWindowEnabled(false);
  BeginCommand(core, display);
  RunIdentifiedCommand(core, display, controls, kWrite, true);
  display.SetStatusText(texts::kOperationIdle);
  display.SetMainWindowEnabled(true);
  display.StartIdleTimer();
}

void VerifyCommand(CoreState& core, Display& display, Controls& controls) {
  RunOnUiThread(core, display, controls, kVerify);
}
void SecureDeviceCommand(CoreState& core, Display& display, Controls& controls) {
  RunOnUiThread(core, display, controls, kSecure);
}
void ReadChecksumCommand(CoreState& core, Display& display, Controls& controls) {
  RunOnUiThread(core, display, controls, kChecksum);
}

void EraseCommand(CoreState& core, Display& display, Controls&) {
  DeviceState& device = core.device;
  display.StopIdleTimer();
  device.LinkFailed = 0;
  device.OpStatus = kOpOk;
  display.SetStatusText(texts::kOperationErase);
  // Erase leaves the device list alone: the whole chip goes, whatever its size.
  IdentifyChip(core);
  if (device.ChipId == 0) {
    ResetTarget(core);
    // The words are the same either way; what they report is not.
    display.ShowMessage(device.LinkFailed ? Message(texts::kCouldNotIdentifyUnanswered)
                                        : CouldNotIdentifyMessage(device));
  } else {
    // EraseChip may set LinkFailed or OpStatus, and the reset may set LinkFailed after it, so both
    // are tested only once the reset is done.
    if (!device.LinkFailed) EraseChip(core);
    ResetTarget(core);
    if (device.LinkFailed) display.ShowMessage(texts::kErrorCommunication);
    if (device.OpStatus == kOpEraseRefused) display.ShowMessage(texts::kCouldNotErase);
  }
  EndOnUiThread(display);
}

}  // namespace quorvel
