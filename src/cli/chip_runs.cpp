#include "chip_runs.h"

#include <cstdint>

#include "chip_command_support.h"
#include "common/device_table.h"
#include "common/terminal_text.h"
#include "device/device_commands.h"
#include "device/identification.h"
#include "device/protection.h"
#include "hexfile/hex_writer.h"

namespace quorvel::cli {

namespace {

// Copies the panel's state as it is at the call, so it belongs after the last step that can fail.
// The optional fields stay empty until a caller fills them.
ChipResult Ended(Context& context) {
  ChipResult result;
  result.kind = context.panel().Outcome();
  result.stopped = context.panel().Interrupted();
  return result;
}

}  // namespace

ChipResult Identify(Context& context) {
  if (!context.OpenPort()) return Ended(context);
  IdentifyCommand(context.core(), context.panel(), context.controls());
  context.NoteIfPortShared();
  ChipResult result = Ended(context);
  // Without an error the device list shows the identified chip.
  if (context.panel().ExitCode() == 0)
    if (auto device = DeviceForIndex(context.controls().SelectedDeviceIndex())) result.chip = device->name;
  return result;
}

ChipResult Reset(Context& context) {
  if (!context.OpenPort()) return Ended(context);
  ResetCommand(context.core(), context.panel());
  context.NoteIfPortShared();
  return Ended(context);
}

ChipResult Read(Context& context, const ChipRequest& request) {
  TerminalDisplay& panel = context.panel();
  const bool toOutput = request.file == "-";
  // A file that cannot be saved is found before the chip is read, not after.
  if (!toOutput && !CheckHexSaveTarget(panel, request.file)) return Ended(context);
  if (!context.OpenPort()) return Ended(context);
  // "Read succesfull" speaks of the file: it waits until the file is saved or put out.
  panel.HoldSuccess();
  RunChipCommand(context, ReadCommand);
  if (panel.CommandFailed()) {
    panel.Note((toOutput ? std::string("Nothing") : EscapeForTerminal(request.file)) + " was not written");
    return Ended(context);
  }
  ImageState& image = context.core().image;
  MemoryControls& controls = context.controls();
  const ProtectionByteRule protection = [&controls, &image](int k) -> std::uint8_t {
    return ProtectionByteFor(controls, image, k);
  };
  if (!toOutput) {
    if (SaveHexFile(image, panel, controls, request.file, protection)) panel.ShowHeldSuccess();
    return Ended(context);
  }
  ChipResult result = Ended(context);
  // The identified chip is selected; its blocks are what was read.
  if (const std::optional<int> blocks = BlocksToSave(controls))
    result.hexFile = BuildHexFile(image, *blocks, protection);
  return result;
}

ChipResult Write(Context& context, const ChipRequest& request) {
  // A refused file returns before OpenPort, so nothing is sent to the chip.
  if (!LoadImageToWrite(context, request.file, request.force, "Nothing was written")) return Ended(context);
  if (context.OpenPort()) RunChipCommand(context, WriteCommand);
  return Ended(context);
}

ChipResult Verify(Context& context, const ChipRequest& request) {
  if (!LoadImageToWrite(context, request.file, request.force, "Nothing was verified")) return Ended(context);
  if (!context.OpenPort()) return Ended(context);
  RunChipCommand(context, VerifyCommand);
  ChipResult result = Ended(context);
  const DeviceState& device = context.core().device;
  // Only where "Verify fail" was the message: with a silent unit it is not the story.
  if (!device.LinkFailed && device.OpStatus == kOpVerifyFailed) result.verifyFailure = device.LastVerifyFailure;
  return result;
}

ChipResult Erase(Context& context) {
  if (context.OpenPort()) RunChipCommand(context, EraseCommand);
  return Ended(context);
}

ChipResult Secure(Context& context, const ChipRequest& request) {
  TerminalDisplay& panel = context.panel();
  // --protection hex and --from need each other, and either one alone is a usage error, found
  // before the file is loaded or the port opened.
  const bool fromHex = request.protection == "hex";
  if (fromHex && request.file.empty()) {
    panel.Fail(OutcomeKind::Usage, "--protection hex takes the bytes from a HEX file: give --from FILE");
    return Ended(context);
  }
  if (!fromHex && !request.file.empty()) {
    panel.Fail(OutcomeKind::Usage, "--from goes with --protection hex; --protection " + request.protection +
                                       " sends the same byte 64 times");
    return Ended(context);
  }
  if (fromHex && !LoadImageForCommand(context, request.file, request.force, "Nothing was secured"))
    return Ended(context);
  if (!context.OpenPort()) return Ended(context);
  // Comes after the load, which is handed the same controls, so that the option's choice is the
  // one SecureDeviceCommand finds.
  ApplyProtection(context.controls(), request.protection);
  RunChipCommand(context, SecureDeviceCommand);
  return Ended(context);
}

ChipResult Checksum(Context& context) {
  if (!context.OpenPort()) return Ended(context);
  RunChipCommand(context, ReadChecksumCommand);
  ChipResult result = Ended(context);
  // After an error the checksum stays empty, by which the caller can tell that there is none to
  // print.
  if (context.panel().ExitCode() == 0) result.checksum = LastChipChecksum(context.core().device);
  return result;
}

}  // namespace quorvel::cli
