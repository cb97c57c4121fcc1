#pragma once

#include <array>
#include <cstdint>
#include <optional>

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

// Where the last verify stopped with kOpVerifyFailed, so a user can be told why.
struct VerifyFailure {
  int block = 0;
  bool wrongEcho = false;     // the reply did not echo the block number
  int offset = 0;             // first differing byte within the block (data mismatch only)
  std::uint8_t expected = 0;  // FlashImage byte, or the block number for a wrong echo
  std::uint8_t read = 0;      // the chip's byte, or the echo that came back
};

// What the procedures report to the commands, and the checksum last read from the chip.
struct DeviceState {
  std::int32_t ChipId = 0;
  // The identify reply refused because its sum names no chip (ChipId is then 0); see
  // CoreState::unknownChips.
  std::optional<std::array<std::uint8_t, 2>> RefusedReply;
  std::int32_t OpStatus = kOpOk;
  std::uint8_t LinkFailed = 0;
  std::uint8_t DeviceChecksum[2] = {0, 0};  // high, low
  std::optional<VerifyFailure> LastVerifyFailure;  // set by VerifyBlocks only
};

}  // namespace quorvel
