#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace quorvel {

inline constexpr int kBlockSize = 64;
inline constexpr int kMaxBlocks = 256;
inline constexpr int kFlashSize = kBlockSize * kMaxBlocks;  // 16384
inline constexpr int kProtectionSize = 64;
inline constexpr int kHexLineSize = 141;

// The flash image and what a HEX file carries besides it. Zero at start, never cleared.
struct ImageState {
  std::array<std::uint8_t, kFlashSize> FlashImage{};
  std::array<std::uint8_t, kProtectionSize> ProtectionBytes{};
  std::uint8_t FileChecksum[2] = {0, 0};  // high, low
  std::array<char, kHexLineSize> HexLine{};
  std::string HexFilePath;

  // The checksum record's value as one number.
  std::uint16_t FileChecksumWord() const {
    return static_cast<std::uint16_t>(FileChecksum[0] << 8 | FileChecksum[1]);
  }
};

}  // namespace quorvel
