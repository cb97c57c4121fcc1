/*
 * Checks the text that describes a loaded hex file: one line for its 64 protection bytes, and a
 * five-line report made from an image and its load result. Both functions get hand-made values, so
 * no file is read. A protection byte holds the modes of four blocks, two bits each with the lowest
 * block in the top bits, and the expected block ranges rest on that order.
 */
#include "hexfile/hex_file_summary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hex_test_files.h"
#include "recording_panel.h"

namespace quorvel {
namespace {

std::array<std::uint8_t, kProtectionSize> Bytes(std::uint8_t fill) {
  std::array<std::uint8_t, kProtectionSize> bytes;
  bytes.fill(fill);
  return bytes;
}

TEST(ProtectionSummary, NamesALevelElseTheBlocksOfEachModeElseTheBytes) {
  // Byte 63 covers blocks 252 to 255. In bits 0x3f is 00 11 11 11, so of these four just block 252
  // is unprotected.
  auto fmLike = Bytes(0xff);
  fmLike[63] = 0x3f;  // block 252 open, the rest full
  auto firstOpen = Bytes(0xff);
  firstOpen[0] = 0x00;
  // Byte 40 covers blocks 160 to 163, and 0x5a is 01 01 10 10. The factory run that starts with
  // byte 32 at block 128 therefore crosses a byte border and ends at 161.
  auto factoryTail = Bytes(0x00);
  for (int k = 32; k < 64; ++k) factoryTail[k] = 0x55;
  factoryTail[40] = 0x5a;  // blocks 160..163: factory, factory, field, field
  std::array<std::uint8_t, kProtectionSize> counting;
  for (int k = 0; k < kProtectionSize; ++k) counting[k] = static_cast<std::uint8_t>(k);
  std::string countingBytes = "mixed, bytes";
  for (int k = 0; k < kProtectionSize; ++k) {
    char digits[4];
    std::snprintf(digits, sizeof digits, " %02x", k);
    countingBytes += digits;
  }

  const struct {
    std::array<std::uint8_t, kProtectionSize> bytes;
    std::string summary;
  } cases[] = {
      {Bytes(0x00), "Unprotected (all 64 bytes 00)"},
      {Bytes(0x55), "Factory Upgrade (all 64 bytes 55)"},
      {Bytes(0xaa), "Field Upgrade (all 64 bytes aa)"},
      {Bytes(0xff), "Full Protection (all 64 bytes ff)"},
      {fmLike, "blocks 0-251 Full Protection, block 252 Unprotected, blocks 253-255 Full Protection"},
      {firstOpen, "blocks 0-3 Unprotected, blocks 4-255 Full Protection"},
      {factoryTail, "blocks 0-127 Unprotected, blocks 128-161 Factory Upgrade, blocks 162-163 "
                    "Field Upgrade, blocks 164-255 Factory Upgrade"},
      // One byte throughout, but not a level's: blocks alternate, so the bytes say it better.
      {Bytes(0x12), "mixed, bytes" + [] {
         std::string s;
         for (int k = 0; k < 64; ++k) s += " 12";
         return s;
       }()},
      {counting, countingBytes},
  };
  for (const auto& c : cases) EXPECT_EQ(ProtectionSummary(c.bytes), c.summary);
}

TEST(HexFileSummary, SaysWhatALoadedFileHolds) {
  ImageState image;
  image.HexFilePath = "/some/folder/blink.hex";
  image.FileChecksum[0] = 0xc2;
  image.FileChecksum[1] = 0xad;
  image.ProtectionBytes.fill(0xaa);
  LoadResult result;
  result.outcome = LoadOutcome::Loaded;
  result.dataRecords = 64;
  result.protectionRecord = true;
  result.dataSum = 0xc2ad;
  EXPECT_EQ(HexFileSummary(image, result),
            (std::vector<std::string>{
                "File:             blink.hex",
                "Line ends:        CR LF",
                "Data records:     64 (CY8C24223; fits in CY8C26233, CY8C27243)",
                "Checksum record:  c2ad, equals the sum of the data bytes",
                "Protection:       Field Upgrade (all 64 bytes aa)",
            }));

  // The image keeps its checksum c2ad and its 0xaa protection bytes, so the last two lines must
  // follow the load result: the sum no longer matches, and the image's bytes don't count when no
  // protection record was read.
  result.lineEnding = LineEnding::Lf;
  result.dataSum = 0x0001;
  result.protectionRecord = false;
  // A chip with exactly this many blocks is named first, and larger ones follow as fitting. 100
  // equals no chip's count and exceeds 32 and 64, which leaves the chips with 128 and 256.
  const struct {
    int records;
    const char* line;
  } counts[] = {
      {0, "Data records:     0 (no data)"},
      {32, "Data records:     32 (CY8C22213; fits in CY8C24223, CY8C26233, CY8C27243)"},
      {100, "Data records:     100 (no chip has 100 blocks; fits in CY8C26233, CY8C27243)"},
      {256, "Data records:     256 (CY8C27243)"},
  };
  for (const auto& c : counts) {
    result.dataRecords = c.records;
    const auto lines = HexFileSummary(image, result);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1], "Line ends:        LF");
    EXPECT_EQ(lines[2], c.line);
    EXPECT_EQ(lines[3], "Checksum record:  c2ad, differs from the sum of the data bytes (0001)");
    EXPECT_EQ(lines[4], "Protection:       no protection record (its length is not 40)");
  }
}

}  // namespace
}  // namespace quorvel
