#include "firmware/firmware_upgrade.h"

#include <cstdint>
#include <cstdio>

#include "common/system_texts.h"
#include "files/regular_file.h"
#include "link/exchanges.h"
#include "link/firmware_protocol.h"

namespace quorvel {
namespace {

void FailedStart(Display& display, std::optional<FirmwareFile>& file, const Message& failure) {
  display.ShowMessage(failure);
  display.CloseFirmwareProgress();
  file.reset();
  display.StartIdleTimer();
}

enum class LineRead { Complete, FileFault };

// Reads one line, LF included, into TxBuffer one byte at a time. A line that is cut off by the
// end of the file, or that would not fit the buffer with its LF, is a fault of the file: the
// unit never gets a partial record, and nothing is stored past the buffer.
LineRead ReadFirmwareLine(std::FILE* file, SerialLink& link, std::uint32_t& stored) {
  stored = 0;
  while (stored < SerialLink::kBufferSize) {
    const int byte = std::fgetc(file);
    if (byte == EOF) return LineRead::FileFault;
    link.TxBuffer[stored++] = static_cast<std::uint8_t>(byte);
    if (byte == '\n') return LineRead::Complete;
  }
  return LineRead::FileFault;
}

}  // namespace

void PrepareFirmwareUpgrade(CoreState& core, Display& display) {
  core.device.LinkFailed = 0;
  display.StopIdleTimer();
}

void CancelFirmwareUpgrade(Display& display) { display.StartIdleTimer(); }

std::optional<FirmwareFile> BeginFirmwareUpgrade(CoreState& core, Display& display,
                                                 const std::string& path) {
  display.ShowFirmwareProgress();
  std::optional<FirmwareFile> file;
  if (UniqueFd fd = OpenRegularFile(path); fd.Valid()) {
    if (std::FILE* opened = ::fdopen(fd.Get(), "rb")) {
      fd.Release();
      file.emplace(opened);
    }
  }
  if (!file) {
    // Nothing has been sent yet, so the unit is still in its normal mode.
    FailedStart(display, file, texts::kFirmwareFileFailed);
    return std::nullopt;
  }
  SerialLink& link = core.link;
  SendFirmwareStart(link);
  if (!AwaitFirmwareByte(link, FirmwareStartAck)) core.device.LinkFailed = 1;
  if (core.device.LinkFailed) {
    FailedStart(display, file, texts::kFirmwareLinkFailed);
    return std::nullopt;
  }
  display.SetFirmwareProgress(0);
  if (!AwaitFirmwareByte(link, FirmwarePrompt)) core.device.LinkFailed = 1;
  if (core.device.LinkFailed) {
    FailedStart(display, file, texts::kFirmwareLinkFailed);
    return std::nullopt;
  }
  return file;
}

void FirmwareSendLoop(CoreState& core, Display& display, FirmwareFile& file) {
  SerialLink& link = core.link;
  bool fileFault = false;
  for (int line = 0;; ++line) {
    display.SetFirmwareProgress(line);
    std::uint32_t stored = 0;
    if (ReadFirmwareLine(file.get(), link, stored) == LineRead::FileFault) {
      fileFault = true;
      break;
    }
    const std::uint32_t length = stored - 1;  // without the LF
    SendFirmwareLine(link, length);
    // The record length "00" marks the end record; only the line's own characters count, so
    // a short line never borrows them from the line before.
    if (length >= 3 && link.TxBuffer[1] == '0' && link.TxBuffer[2] == '0') break;
    link.ReceiveReply(1);
    if (link.BytesRead == 0 || link.RxBuffer[0] != FirmwarePrompt) {
      core.device.LinkFailed = 1;
      break;
    }
  }
  file.Close();
  display.CloseFirmwareProgress();
  if (core.device.LinkFailed)
    display.ShowMessage(texts::kFirmwareLinkFailed);
  else if (fileFault)
    display.ShowMessage(texts::kFirmwareFileFailed);
  else
    display.ShowMessage(texts::kFirmwareSuccess);
  display.StartIdleTimer();
}

}  // namespace quorvel
