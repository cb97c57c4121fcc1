#include "hexfile/hex_codec.h"
#include "hexfile/hex_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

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

// The fixed records carry their Intel HEX checksum: all their bytes, checksum included, sum
// to zero modulo 256.
TEST(ConstantRecords, CarryTheirRecordChecksum) {
  for (std::string_view record : {kFirstAddressRecord, kSecondAddressRecord, kEndRecord,
                                  std::string_view(":02000000c0003e"),
                                  std::string_view(":020000000000fe")}) {
    ASSERT_EQ(record.size() % 2, 1u);
    std::uint8_t sum = 0;
    for (std::size_t i = 1; i < record.size(); i += 2)
      sum = static_cast<std::uint8_t>(sum + HexToByte(record[i], record[i + 1]));
    EXPECT_EQ(sum, 0) << record;
  }
}

}  // namespace
}  // namespace quorvel
