#include "hexfile/hex_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

TEST(ByteToHex, GivesTwoLowerCaseDigitsHighNibbleFirst) {
  const struct {
    std::uint8_t value;
    const char* digits;
  } cases[] = {{0x00, "00"}, {0x09, "09"}, {0x10, "10"}, {0xab, "ab"}, {0xff, "ff"}, {0x3c, "3c"}};
  for (const auto& c : cases) {
    const auto digits = ByteToHex(c.value);
    EXPECT_EQ(std::string(digits.begin(), digits.end()), c.digits) << int(c.value);
  }
}

TEST(HexToByte, DecodesByTheDigitArithmeticQuirksIncluded) {
  const struct {
    char first, second;
    std::uint8_t value;
  } cases[] = {
      {'4', '0', 0x40}, {'a', 'b', 0xab}, {'0', '0', 0x00}, {'f', 'f', 0xff},
      // Upper case is not hex here: first character keeps its low nibble, second ORs in 0x1n.
      {'A', '0', 0x10}, {'0', 'A', 0x11}, {'F', 'F', 0x76}, {'f', 'F', 0xf6},
      // Non-digits decode to whatever the arithmetic gives; never an error.
      {':', '0', 0xa0}, {'0', ':', 0x0a}, {'0', '\r', 0xdd}, {'0', '\n', 0xda}, {'z', 'z', 0x33},
      // Codes of 128 and up are negative as signed bytes, so they take the decimal branch.
      {'\xe1', '\xe1', 0xb1}, {'0', '\x80', 0x50},
  };
  for (const auto& c : cases)
    EXPECT_EQ(HexToByte(c.first, c.second), c.value)
        << "'" << c.first << c.second << "' (" << int(static_cast<unsigned char>(c.first)) << ","
        << int(static_cast<unsigned char>(c.second)) << ")";
}

TEST(HexToByte, InvertsByteToHexForEveryByte) {
  for (int v = 0; v < 256; ++v) {
    const auto digits = ByteToHex(static_cast<std::uint8_t>(v));
    EXPECT_EQ(HexToByte(digits[0], digits[1]), v);
  }
}

TEST(RecordChecksum, IsTheTwosComplementOfTheByteSum) {
  const struct {
    std::vector<std::uint8_t> bytes;
    std::uint8_t checksum;
  } cases[] = {
      {{0x02, 0x00, 0x00, 0x04, 0x00, 0x10}, 0xea},  // first extended address record
      {{0x02, 0x00, 0x00, 0x04, 0x00, 0x20}, 0xda},  // second extended address record
      {{0x00, 0x00, 0x00, 0x01}, 0xff},              // end record
      {{0x02, 0x00, 0x00, 0x00, 0xc0, 0x00}, 0x3e},  // checksum record of an all-0xff image
      {{}, 0x00},
      {{0x80, 0x80}, 0x00},
  };
  for (const auto& c : cases) EXPECT_EQ(RecordChecksum(c.bytes), c.checksum);
}

}  // namespace
}  // namespace quorvel
