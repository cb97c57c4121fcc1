#include "firmware/firmware_upgrade.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>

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

// One line as it goes out: it must fit the link's transmit buffer with its LF.
using LineBuffer = std::array<std::uint8_t, SerialLink::kBufferSize>;

// Reads one line, LF included, one byte at a time. A line that is cut off by the end of the
// file, or that would not fit the buffer with its LF, is a fault of the file: the unit never
// gets a partial record, and nothing is stored past the buffer.
LineRead ReadFirmwareLine(std::FILE* file, LineBuffer& line, std::uint32_t& stored) {
  stored = 0;
  while (stored < line.size()) {
    const int byte = std::fgetc(file);
    if (byte == EOF) return LineRead::FileFault;
    line[stored++] = static_cast<std::uint8_t>(byte);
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
  if (AwaitFirmwareByte(link) != FirmwareStartAck) core.device.LinkFailed = 1;
  if (core.device.LinkFailed) {
    FailedStart(display, file, texts::kFirmwareLinkFailed);
    return std::nullopt;
  }
  display.SetFirmwareProgress(0);
  if (AwaitFirmwareByte(link) != FirmwarePrompt) core.device.LinkFailed = 1;
  if (core.device.LinkFailed) {
    FailedStart(display, file, texts::kFirmwareLinkFailed);
    return std::nullopt;
  }
  return file;
}

void FirmwareSendLoop(CoreState& core, Display& display, FirmwareFile& file) {
  SerialLink& link = core.link;
  bool fileFault = false;
  LineBuffer line{};
  for (int count = 0;; ++count) {
    display.SetFirmwareProgress(count);
    std::uint32_t stored = 0;
    if (ReadFirmwareLine(file.get(), line, stored) == LineRead::FileFault) {
      fileFault = true;
      break;
    }
    const std::uint32_t length = stored - 1;  // without the LF
    SendFirmwareLine(link, std::span<const std::uint8_t>(line.data(), length));
    // The record length "00" marks the end record; only the line's own characters count, so
    // a short line never borrows them from the line before.
    if (length >= 3 && line[1] == '0' && line[2] == '0') break;
    if (TakeFirmwareByte(link) != FirmwarePrompt) {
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
