#pragma once

#include <cstdint>

namespace quorvel {

// The status codes of OpStatus.
enum OpStatusCode : std::int32_t {
  kOpOk = 0,
  kOpEraseRefused = 1,
  kOpWriteRefused = 2,
  kOpReadEchoWrong = 3,
  kOpVerifyFailed = 4,
  kOpSecureRefused = 5,
  kOpChecksumDiffers = 6,
};

// What the procedures report to the commands, and the checksum last read from the chip.
struct DeviceState {
  std::int32_t ChipId = 0;
  std::int32_t OpStatus = kOpOk;
  std::uint8_t LinkFailed = 0;
  std::uint8_t DeviceChecksum[2] = {0, 0};  // high, low
};

}  // namespace quorvel
