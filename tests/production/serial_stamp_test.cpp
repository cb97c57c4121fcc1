/*
 * Tests the way a serial number gets into a flash image: parsing a format name, number or address,
 * checking that a run's numbers fit, stamping the bytes and reading them back. A SerialStamp pairs
 * a flash address with a parsed SerialFormat, and StampProblem is asked before ApplyStamp changes
 * an ImageState. The range and stamp checks answer with a text that is empty when nothing is
 * wrong, while the parsers and ReadStamp give an empty optional for input they refuse.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "serial_stamp.h"

namespace quorvel::production {
namespace {

// The image keeps its checksum high byte first: 0x12, 0x34 is 0x1234.
std::uint16_t Checksum(const ImageState& image) {
  return static_cast<std::uint16_t>(image.FileChecksum[0] << 8 | image.FileChecksum[1]);
}

// Adds up the bytes of the first `blocks` blocks and keeps the low 16 bits, so a total of 65537
// gives 1. The blocks asked for must lie within the image.
std::uint16_t SumOf(const ImageState& image, int blocks) {
  unsigned sum = 0;
  for (int i = 0; i < blocks * kBlockSize; ++i) sum += image.FlashImage[i];
  return static_cast<std::uint16_t>(sum);
}

TEST(SerialFormat, NamesAreParsedAndOthersRefused) {
  // Name() must give back the very text parsed, because the range messages quote it.
  for (const char* name : {"u32le", "u32be", "u16le", "bcd8", "ascii1", "ascii8", "ascii20"})
    EXPECT_EQ(ParseSerialFormat(name).value().Name(), name);
  // Names are case-sensitive, and an ascii width runs from 1 to 20 without a sign, a leading zero
  // or trailing text.
  for (const char* name : {"", "u32", "U32LE", "ascii", "ascii0", "ascii21", "ascii08", "ascii-1",
                           "ascii8x", "bcd6"})
    EXPECT_FALSE(ParseSerialFormat(name)) << name;
}

// A run's numbers are checked against the format before a chip is touched: its first and its
// last must fit, and come in that order.
TEST(SerialFormat, TheRangeOfARunMustFitTheFormat) {
  // 2^63 - 1, the largest signed 64-bit number. It caps even ascii20, whose twenty digits could
  // hold more.
  constexpr std::uint64_t kRecordsLargest = 9223372036854775807u;
  const struct {
    const char* format;
    std::uint64_t start;
    std::optional<std::uint64_t> last;
    const char* problem;
  } cases[] = {
      {"u16le", 65535, std::nullopt, ""},
      {"u16le", 65536, std::nullopt, "the first serial number 65536 does not fit u16le: at most 65535"},
      {"u16le", 1, 65536, "the last serial number 65536 does not fit u16le: at most 65535"},
      {"bcd8", 99999999, std::nullopt, ""},
      {"bcd8", 123456789, std::nullopt, "the first serial number 123456789 does not fit bcd8: at most 99999999"},
      {"ascii3", 999, std::nullopt, ""},
      {"ascii3", 1000, std::nullopt, "the first serial number 1000 does not fit ascii3: at most 999"},
      {"ascii20", kRecordsLargest, std::nullopt, ""},
      {"ascii20", kRecordsLargest + 1, std::nullopt,
       "the first serial number 9223372036854775808 does not fit ascii20: at most 9223372036854775807"},
      {"u32le", 4294967295u, 4294967295u, ""},
      {"u32be", 10, 9, "the last serial number 9 comes before the first, 10"},
  };
  // An absent last number leaves only the first to be checked. With 10 and 9 both fit u32be, so
  // the order alone is the problem.
  for (const auto& c : cases)
    EXPECT_EQ(SerialRangeProblem(ParseSerialFormat(c.format).value(), c.start, c.last), c.problem) << c.format;
}

// Where a run that stamps in a format stops: the last number of its steps the format holds,
// never one past it, and never a rounded one.
TEST(SerialFormat, ARunEndsAtTheLastOfItsNumbersTheFormatHolds) {
  constexpr std::uint64_t kRecordsLargest = 9223372036854775807u;
  const struct {
    const char* format;
    std::uint64_t start;
    std::uint64_t step;
    std::uint64_t last;
  } cases[] = {
      {"u16le", 1, 1, 65535},        {"u16le", 1, 10, 65531},
      {"u16le", 65535, 7, 65535},    {"bcd8", 26120001, 1, 99999999},
      {"bcd8", 0, 3, 99999999},      {"ascii2", 5, 10, 95},
      {"u32le", 1, 1, 4294967295u},  {"u32be", 2, 2, 4294967294u},
      {"ascii20", kRecordsLargest - 4, 3, kRecordsLargest - 1},
  };
  // The last number is start + k * step for the largest k that fits: u16le from 1 in tens ends at
  // 1 + 6553 * 10 = 65531, as 65541 is over 65535. In the ascii20 row one more step would pass the
  // records' limit, not the width.
  for (const auto& c : cases)
    EXPECT_EQ(LastSerialThatFits(ParseSerialFormat(c.format).value(), c.start, c.step), c.last)
        << c.format << " from " << c.start << " in steps of " << c.step;
}

// Each format lays the number in as a reader of that format expects it, reads back as the
// same number, and leaves the image's checksum equal to the stamped image's sum.
TEST(SerialStamp, EveryFormatLaysTheNumberInAndKeepsTheChecksumTrue) {
  const struct {
    const char* format;
    std::uint64_t serial;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"u32le", 0x12345678, {0x78, 0x56, 0x34, 0x12}},
      {"u32be", 0x12345678, {0x12, 0x34, 0x56, 0x78}},
      {"u16le", 0xbeef, {0xef, 0xbe}},
      {"bcd8", 12345678, {0x12, 0x34, 0x56, 0x78}},
      {"bcd8", 42, {0x00, 0x00, 0x00, 0x42}},
      {"ascii6", 4711, {'0', '0', '4', '7', '1', '1'}},
      {"ascii1", 9, {'9'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    ImageState image;
    // A pattern that differs from byte to byte, so that a stray or shifted write shows up in the
    // comparison below.
    for (int i = 0; i < kFlashSize; ++i) image.FlashImage[i] = static_cast<std::uint8_t>(i * 7);
    // The checksum has to match the pattern before the stamp; the check afterwards is about what
    // stamping does to a true checksum.
    const std::uint16_t sum = SumOf(image, kMaxBlocks);
    image.FileChecksum[0] = static_cast<std::uint8_t>(sum >> 8);
    image.FileChecksum[1] = static_cast<std::uint8_t>(sum);
    // At 0x1ffe a stamp longer than two bytes runs across 0x2000, a block boundary.
    const SerialStamp stamp{0x1ffe, *ParseSerialFormat(c.format)};
    ASSERT_EQ(StampProblem(stamp, kMaxBlocks, c.serial), "");
    const ImageState before = image;
    ApplyStamp(stamp, c.serial, image);
    EXPECT_EQ(std::vector<std::uint8_t>(image.FlashImage.begin() + 0x1ffe,
                                        image.FlashImage.begin() + 0x1ffe + c.bytes.size()),
              c.bytes);
    // For u16le the pattern's 0xf2 and 0xf9 give way to 0xef and 0xbe, so the sum must drop by 62,
    // modulo 65536.
    EXPECT_EQ(Checksum(image), SumOf(image, kMaxBlocks));
    // Only the stamp's bytes changed.
    for (int i = 0; i < kFlashSize; ++i) {
      if (i < 0x1ffe || i >= 0x1ffe + static_cast<int>(c.bytes.size())) {
        ASSERT_EQ(image.FlashImage[i], before.FlashImage[i]) << i;
      }
    }
    EXPECT_EQ(ReadStamp(stamp, image.FlashImage.data(), kFlashSize), c.serial);
  }
}

// The stamp must lie wholly inside the given number of blocks and the number must fit its format;
// either failing alone gives a problem.
TEST(SerialStamp, AStampOutsideTheChipOrANumberTooLargeIsAProblem) {
  const SerialStamp u32{2044, *ParseSerialFormat("u32le")};  // the last 4 bytes of 32 blocks
  EXPECT_EQ(StampProblem(u32, 32, 1), "");
  // Four bytes from 2045 end at 2049, one past the 2048 bytes of 32 blocks. Address 2048 is
  // refused there too, but fits a chip of 64 blocks.
  EXPECT_NE(StampProblem({2045, u32.format}, 32, 1), "");
  EXPECT_NE(StampProblem({2048, u32.format}, 32, 1), "");
  EXPECT_NE(StampProblem({-1, u32.format}, 256, 1), "");
  EXPECT_EQ(StampProblem({2048, u32.format}, 64, 1), "");
  EXPECT_NE(StampProblem({0, *ParseSerialFormat("u16le")}, 32, 65536), "");
  EXPECT_EQ(StampProblem({0, *ParseSerialFormat("u16le")}, 32, 65535), "");
  EXPECT_NE(StampProblem({0, *ParseSerialFormat("bcd8")}, 32, 100000000), "");
  EXPECT_NE(StampProblem({0, *ParseSerialFormat("ascii3")}, 32, 1000), "");
  EXPECT_EQ(StampProblem({0, *ParseSerialFormat("ascii3")}, 32, 999), "");
}

// Digits only: signs, blanks, exponents and hex prefixes are refused, and so is empty text.
// Leading zeros don't count towards the size. 18446744073709551616 is 2^64, which would wrap to 0
// in 64 unsigned bits, so it shows that overflow is caught.
TEST(SerialNumber, IsReadAsDecimalWithLeadingZerosUpTo2To63Less1) {
  const struct {
    const char* text;
    std::optional<std::uint64_t> value;
  } cases[] = {
      {"0", 0},
      {"26120001", 26120001},
      {"00026120001", 26120001},  // not octal
      {"010", 10},
      {"9223372036854775807", 9223372036854775807u},
      {"0009223372036854775807", 9223372036854775807u},
      {"9223372036854775808", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {" 1", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseSerialNumber(c.text), c.value) << c.text;
}

// The limit is the smaller of what the format holds and 2^63 - 1: ascii18 stops at its eighteen
// nines, while ascii19 and ascii20 both stop at the records' limit.
TEST(SerialNumber, EachFormatTakesNumbersUpToItsLargestAndTheRecordsLimit) {
  const struct {
    const char* format;
    std::uint64_t largest;
  } cases[] = {
      {"u16le", 65535},
      {"u32le", 4294967295u},
      {"bcd8", 99999999},
      {"ascii1", 9},
      {"ascii6", 999999},
      {"ascii18", 999999999999999999u},
      {"ascii19", 9223372036854775807u},
      {"ascii20", 9223372036854775807u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const SerialFormat format = *ParseSerialFormat(c.format);
    EXPECT_EQ(format.Largest(), c.largest);
    EXPECT_EQ(SerialRangeProblem(format, c.largest), "");
    // One past the limit can't wrap here, since the unsigned type goes on to 2^64 - 1. Without a
    // last number to tell apart, this form of the check words its message without "first" or
    // "last".
    EXPECT_EQ(SerialRangeProblem(format, c.largest + 1),
              "serial number " + std::to_string(c.largest + 1) + " does not fit " + c.format +
                  " (at most " + std::to_string(c.largest) + ")");
  }
}

// The 0x prefix and the case of the digits are optional. 0x4000 is already outside, and a blank or
// a stray letter refuses the whole text.
TEST(SerialStamp, AFlashAddressIsHexWithinTheLargestChip) {
  EXPECT_EQ(ParseFlashAddress("0x3ffc"), 0x3ffc);
  EXPECT_EQ(ParseFlashAddress("3FFC"), 0x3ffc);
  EXPECT_EQ(ParseFlashAddress("0X0"), 0);
  for (const char* text : {"", "0x", "0x4000", "0x10000", "3ffg", "-1", " 10"})
    EXPECT_FALSE(ParseFlashAddress(text)) << text;
}

TEST(SerialStamp, BytesThatAreNoNumberOfTheFormatReadAsNone) {
  const std::uint8_t bcd[] = {0x12, 0x3a, 0x00, 0x00};
  // The low half of 0x3a is ten, which is no decimal digit.
  EXPECT_FALSE(ReadStamp({0, *ParseSerialFormat("bcd8")}, bcd, sizeof bcd));
  const std::uint8_t text[] = {'1', ' ', '3'};
  EXPECT_FALSE(ReadStamp({0, *ParseSerialFormat("ascii3")}, text, sizeof text));
  // Three characters from address 1 would end past the three bytes given, so nothing is read.
  EXPECT_FALSE(ReadStamp({1, *ParseSerialFormat("ascii3")}, text, sizeof text));
}

}  // namespace
}  // namespace quorvel::production
