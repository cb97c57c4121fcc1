/*
 * Turns a command byte into readable text, where case matters: 'x' is a write and 'X' a read.
 */
#include "link/command_names.h"

#include <cstdio>

namespace quorvel {

std::string CommandName(std::uint8_t letter) {
  switch (letter) {
    case 'c': return "identify";
    case 'K': return "reset";
    case 'X': return "read block";
    case 'x': return "write block";
    case 'z': return "erase";
    case 'w': return "secure";
    case 'W': return "checksum";
    case 'O': return "set serial speed";
    case 'i': return "device-type query";
    case 's': return "software-version query";
    case 'v': return "hardware-version query";
    default: break;
  }
  char hex[8];
  // Two digits with leading zero, so 0x05 gives "0x05"; with the terminating null that fills five
  // of the eight chars.
  std::snprintf(hex, sizeof hex, "0x%02x", letter);
  return hex;
}

}  // namespace quorvel
