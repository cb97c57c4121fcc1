#pragma once

#include <cstdint>

#include "sim_server.h"

// What a simulated unit was told, for tests that check how far a chip got.
namespace quorvel::testing {

inline bool Received(const sim::SimServer& unit, char command) {
  for (const auto& bytes : unit.ReceivedCommands())
    if (!bytes.empty() && bytes[0] == static_cast<std::uint8_t>(command)) return true;
  return false;
}

// Whether the unit was told to write this block of the chip.
inline bool Wrote(const sim::SimServer& unit, int block) {
  for (const auto& bytes : unit.ReceivedCommands())
    if (bytes.size() > 1 && bytes[0] == 'x' && bytes[1] == block) return true;
  return false;
}

// The CY8C27243's last block, which holds the examples' serial number at 0x3ffc.
constexpr int kLastBlock = 255;

}  // namespace quorvel::testing
