// Images written by the vendor's IDE, read from the shared fixtures folder when it exists.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "hex_test_files.h"
#include "hexfile/hex_loader.h"
#include "recording_panel.h"

namespace quorvel {
namespace {

using testing::RecordingPanel;

std::string Fixture(const std::string& name) {
  return (std::filesystem::path(QUORVEL_VENDOR_FIXTURES) / name).string();
}

// A macro because GTEST_SKIP returns from the function it stands in; inside a loop it ends the
// whole test, so the remaining files are not tried either.
#define REQUIRE_FIXTURE(path) \
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no fixture " << path

TEST(VendorImages, LoadWithAChecksumRecordEqualToTheirDataSum) {
  const struct {
    const char* file;
    int records;
    std::uint16_t checksum;
  } cases[] = {
      {"serialtest1-64blocks.hex", 64, 0xc2ad}, {"capsense0-128blocks.hex", 128, 0x10af},
      {"fmfunke2-256blocks.hex", 256, 0x5cfa},  {"usb-uart-256blocks.hex", 256, 0x2b2e},
      {"lps25h-256blocks.hex", 256, 0x6081},
  };
  for (const auto& c : cases) {
    const std::string path = Fixture(c.file);
    REQUIRE_FIXTURE(path);
    const std::string text = testing::ReadText(path);
    // As the IDE wrote it, and as a git checkout may turn it into.
    for (const std::string& variant : {text, testing::ToLf(text)}) {
      // A fresh image and panel for each variant, so nothing left by the previous load can satisfy
      // the checks.
      ImageState image;
      RecordingPanel panel;
      const LoadResult result = testing::LoadText(image, panel, variant);
      ASSERT_TRUE(result.Loaded()) << c.file;
      EXPECT_EQ(result.dataRecords, c.records) << c.file;
      // The checksum held in the image and the sum over the data are each compared with the same
      // constant, which also proves them equal to each other.
      EXPECT_EQ(testing::ChecksumOf(image), c.checksum) << c.file;
      EXPECT_EQ(result.dataSum, c.checksum) << c.file;
      EXPECT_TRUE(result.protectionRecord);
      EXPECT_TRUE(panel.Messages().empty()) << c.file;
    }
  }
}

TEST(VendorImages, ProtectionBytesComeFromTheFile) {
  const std::string path = Fixture("fmfunke2-256blocks.hex");
  REQUIRE_FIXTURE(path);
  ImageState image;
  RecordingPanel panel;
  ASSERT_TRUE(LoadHexFile(image, panel, panel, path).Loaded());
  // The first 63 bytes have every bit set; the last is 0x3f, its top two bits clear, so a loader
  // that merely filled the array with 0xff would fail.
  for (int k = 0; k < 63; ++k) EXPECT_EQ(image.ProtectionBytes[k], 0xff) << k;
  EXPECT_EQ(image.ProtectionBytes[63], 0x3f);
}

TEST(VendorImages, ImageForALargerChipIsRefusedCleanly) {
  const std::string path = Fixture("i2c-master-512blocks-lf.hex");
  REQUIRE_FIXTURE(path);
  ImageState image;
  // Two different nonzero bytes, high byte first, read back below as 0x1234: a refused load that
  // cleared, replaced or swapped them would show.
  image.FileChecksum[0] = 0x12;
  image.FileChecksum[1] = 0x34;
  RecordingPanel panel;
  const LoadResult result = LoadHexFile(image, panel, panel, path);
  EXPECT_EQ(result.outcome, LoadOutcome::StructureIncorrect);
  EXPECT_EQ(result.lineEnding, LineEnding::Lf);
  // The refusal comes partway through, with 256 data records already counted, so the untouched
  // checksum is checked after real loading work.
  EXPECT_EQ(result.dataRecords, 256);
  EXPECT_EQ(panel.Messages(), std::vector<std::string>{"File Sructure Is Incorrect / Error!"});
  EXPECT_EQ(testing::ChecksumOf(image), 0x1234);
  EXPECT_FALSE(panel.ProtectionFromHexEnabled());
}

}  // namespace
}  // namespace quorvel
