#pragma once

#include <array>
#include <cstdint>

namespace quorvel {

// The firmware upgrade's entry sequence and its acknowledgement, fixed by the programmer unit's
// firmware. The program and the simulator both take them from here.
inline constexpr std::array<std::uint8_t, 4> FirmwareStart{0x1B, 'U', 'P', 'G'};
inline constexpr std::uint8_t FirmwareStartAck = 0x06;  // ASCII ACK
inline constexpr std::uint8_t FirmwarePrompt = '?';

}  // namespace quorvel
