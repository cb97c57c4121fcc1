/*
 * Carries out the chip operations over the link, block by block against the image in memory, or as
 * a single exchange for erase, secure and checksum. Silence goes to LinkFailed and a wrong answer
 * to OpStatus. Both are only set here, never cleared, so the caller clears them before the first
 * operation. The block count comes from the device list, so the chip must be selected there first;
 * with none selected the loops run zero times and set no failure.
 */
#include "device/block_procedures.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "common/device_table.h"
#include "device/protection.h"
#include "link/exchanges.h"

namespace quorvel {
namespace {

// A view into FlashImage, not a copy: block 2 starts at byte 2 * kBlockSize. The caller keeps
// `block` within the image.
std::span<const std::uint8_t, kBlockSize> ImageBlock(const ImageState& image, int block) {
  return std::span<const std::uint8_t, kBlockSize>(image.FlashImage.data() + block * kBlockSize,
                                                   kBlockSize);
}

}  // namespace

int SelectedBlockCount(Controls& controls) {
  const auto entry = DeviceForIndex(controls.SelectedDeviceIndex());
  return entry ? entry->blocks : 0;
}

void ReadBlocks(CoreState& core, Display& display, Controls& controls) {
  const int blocks = SelectedBlockCount(controls);
  display.SetProgressMax(blocks);
  for (int b = 0; b < blocks; ++b) {
    display.SetProgressPosition(b);
    const auto reply = ReadBlock(core.link, static_cast<std::uint8_t>(b));
    if (!reply) {
      core.device.LinkFailed = 1;
      break;
    }
    // The echo is checked before the copy, so data of another block never lands in the image. A
    // stop at block 5 leaves blocks 0 to 4 newly read and the rest as they were.
    if (reply->echo != b) {
      core.device.OpStatus = kOpReadEchoWrong;
      break;
    }
    std::copy(reply->data.begin(), reply->data.end(),
              core.image.FlashImage.begin() + b * kBlockSize);
  }
  display.SetProgressPosition(0);
}

void WriteBlocks(CoreState& core, Display& display, Controls& controls) {
  WriteBlocksThrough(core, display, controls, {});
}

// True means only that the gate did not hold the writing; a refusal or silence also returns true
// and shows in the flags. An empty gate lets every block through.
bool WriteBlocksThrough(CoreState& core, Display& display, Controls& controls, const WriteGate& gate) {
  const int blocks = SelectedBlockCount(controls);
  display.SetProgressMax(blocks);
  bool held = false;
  for (int b = 0; b < blocks; ++b) {
    if (gate && !gate(b, blocks)) {
      held = true;
      break;
    }
    display.SetProgressPosition(b);
    const auto answer = WriteBlock(core.link, static_cast<std::uint8_t>(b), ImageBlock(core.image, b));
    if (!answer)
      core.device.LinkFailed = 1;
    else if (*answer != kAcknowledge)
      core.device.OpStatus = kOpWriteRefused;
    // This tests the shared flag, not just this block's answer: a LinkFailed left by an earlier
    // step ends the loop after its first block.
    if (core.device.LinkFailed == 1 || core.device.OpStatus == kOpWriteRefused) break;
  }
  display.SetProgressPosition(0);
  return !held;
}

void VerifyBlocks(CoreState& core, Display& display, Controls& controls) {
  const int blocks = SelectedBlockCount(controls);
  // Cleared first, so that a mismatch of an earlier run is not taken for one of this run.
  core.device.LastVerifyFailure.reset();
  display.SetProgressMax(blocks);
  for (int b = 0; b < blocks; ++b) {
    display.SetProgressPosition(b);
    const auto reply = ReadBlock(core.link, static_cast<std::uint8_t>(b));
    if (!reply) {
      core.device.LinkFailed = 1;
      break;
    }
    if (reply->echo != b) {
      core.device.OpStatus = kOpVerifyFailed;
      // For a wrong echo the last two values are the block number asked for and the one received,
      // not data bytes.
      core.device.LastVerifyFailure =
          VerifyFailure{b, true, 0, static_cast<std::uint8_t>(b), reply->echo};
    } else {
      const auto expected = ImageBlock(core.image, b);
      for (int i = 0; i < kBlockSize; ++i) {
        if (reply->data[i] != expected[i]) {
          core.device.OpStatus = kOpVerifyFailed;
          core.device.LastVerifyFailure =
              VerifyFailure{b, false, i, expected[i], reply->data[i]};
          break;
        }
      }
    }
    // The break in the byte loop leaves only that loop; this one ends the run at the first bad
    // block.
    if (core.device.OpStatus == kOpVerifyFailed) break;
  }
  display.SetProgressPosition(0);
}

void EraseChip(CoreState& core) {
  const auto answer = Erase(core.link);
  if (!answer)
    core.device.LinkFailed = 1;
  else if (*answer != kAcknowledge)
    core.device.OpStatus = kOpEraseRefused;
}

// Secure is one exchange in two parts: the command goes out first, then the protection bytes,
// worked out one at a time for the progress bar.
void SecureChip(CoreState& core, Display& display, Controls& controls) {
  display.SetProgressMax(kProtectionSize);
  const bool begun = SendSecureCommand(core.link);
  std::array<std::uint8_t, kProtectionSize> protection{};
  for (int i = 0; i < kProtectionSize; ++i) {
    display.SetProgressPosition(i);
    protection[i] = ProtectionByteFor(controls, core.image, i);
  }
  // A command that could not be sent counts as no answer, so it ends in LinkFailed and the bytes
  // are not sent.
  const auto answer = begun ? FinishSecure(core.link, protection) : std::nullopt;
  if (!answer)
    core.device.LinkFailed = 1;
  else if (*answer != kAcknowledge)
    core.device.OpStatus = kOpSecureRefused;
  display.SetProgressPosition(0);
}

void ReadDeviceChecksum(CoreState& core) {
  // Without both bytes nothing was read: the checksum last read stays, and no byte of an
  // earlier reply passes for this chip's.
  const auto checksum = Checksum(core.link);
  if (!checksum) {
    core.device.LinkFailed = 1;
    return;
  }
  core.device.DeviceChecksum[0] = (*checksum)[0];
  core.device.DeviceChecksum[1] = (*checksum)[1];
}

}  // namespace quorvel
