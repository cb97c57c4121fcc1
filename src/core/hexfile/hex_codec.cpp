#include "hexfile/hex_codec.h"

namespace quorvel {

namespace {

constexpr char kDigits[] = "0123456789abcdef";

// The digit value in 8-bit wrap-around arithmetic; a character is compared as a signed byte,
// so codes of 128 and above take the decimal branch.
std::uint8_t DigitValue(char c) {
  const auto code = static_cast<std::uint8_t>(c);
  if (static_cast<std::int8_t>(code) >= 0x61) return static_cast<std::uint8_t>(code - 0x57);
  return static_cast<std::uint8_t>(code - 0x30);
}

}  // namespace

std::array<char, 2> ByteToHex(std::uint8_t value) {
  return {kDigits[value >> 4], kDigits[value & 0x0f]};
}

std::string ChecksumText(std::uint16_t checksum) {
  const auto high = ByteToHex(static_cast<std::uint8_t>(checksum >> 8));
  const auto low = ByteToHex(static_cast<std::uint8_t>(checksum & 0xff));
  return {high[0], high[1], low[0], low[1]};
}

std::uint8_t HexToByte(char first, char second) {
  return static_cast<std::uint8_t>((DigitValue(first) << 4) | DigitValue(second));
}

}  // namespace quorvel
