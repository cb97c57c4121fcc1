#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace quorvel {

// A byte as two lower-case hex digits, high nibble first.
std::array<char, 2> ByteToHex(std::uint8_t value);

// A checksum as the program shows it: four lower-case hex digits, high byte first.
std::string ChecksumText(std::uint16_t checksum);

// Two characters back to a byte. Never fails: only '0'..'9' and 'a'..'f' decode as hex; any
// other character yields whatever the digit arithmetic gives ("0A" is 0x11, "FF" 0x76), so a
// file with upper-case digits fails its record checksums instead of loading.
std::uint8_t HexToByte(char first, char second);

}  // namespace quorvel
