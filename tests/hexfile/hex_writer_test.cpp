/*
 * Checks the text the writer builds for a block count, the choice of that count from the panel,
 * and the saving of the text to disk. A text has one record per block, then an address record, the
 * protection record, a second address record, the checksum record and the end record, so fixed
 * line numbers after the blocks lead to each of them. The saving tests compare the file on disk
 * with the built text or load it back, and check when the path and the caption change.
 */
#include "hexfile/hex_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/device_table.h"
#include "device/protection.h"
#include "hex_test_files.h"
#include "hexfile/hex_layout.h"
#include "recording_panel.h"
#include "temp_dir.h"

namespace quorvel {
namespace {

using testing::HexText;
using testing::Level;
using testing::RecordingPanel;

// Splits at CR LF only, so a lone CR or LF stays inside its line. Text after the last CR LF gets a
// visible marker, which makes a missing line end fail the comparisons, while a text that ends
// properly gives no empty last line.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start) + "<no CR LF>");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

TEST(BuildHexFile, LengthAndAddressesFollowTheBlockCountOfEachChip) {
  // The size is 141 bytes per block plus 205 for the five records after them (17 + 141 + 17 + 17 +
  // 13): 32 * 141 + 205 = 4717. The last address is (blocks - 1) * 64, for 32 blocks 31 * 64 =
  // 0x07c0.
  const struct {
    int blocks;
    std::size_t size;
    const char* lastRecord;
  } cases[] = {{32, 4717, ":4007c000"}, {64, 9229, ":400fc000"}, {128, 18253, ":401fc000"},
               {256, 36301, ":403fc000"}};
  for (const auto& c : cases) {
    const std::string text = HexText(ImageState{}, c.blocks, Level(0));
    EXPECT_EQ(text.size(), c.size) << c.blocks;
    EXPECT_EQ(text.size(), HexFileSize(c.blocks));
    const auto lines = LinesOf(text);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(c.blocks) + 5) << c.blocks;
    for (int n = 0; n < c.blocks; ++n) {
      ASSERT_EQ(lines[n].size(), 139u);
      char address[9];
      std::snprintf(address, sizeof address, "%04x", n * 64);
      EXPECT_EQ(lines[n].substr(0, 9), ":40" + std::string(address) + "00") << n;
    }
    EXPECT_EQ(lines[c.blocks - 1].substr(0, 9), c.lastRecord);
    EXPECT_EQ(lines[c.blocks], ":020000040010ea");
    EXPECT_EQ(lines[c.blocks + 1].substr(0, 9), ":40000000");
    EXPECT_EQ(lines[c.blocks + 2], ":020000040020da");
    EXPECT_EQ(lines[c.blocks + 4], ":00000001ff");
  }
}

TEST(BuildHexFile, AllOnesImageWithFullProtection) {
  ImageState image;
  image.FlashImage.fill(0xff);
  // 64 bytes of 0xff add up to 0xc0 in eight bits, which the length 0x40 brings to 0. What is left
  // is the negative of the address bytes: 0x3f + 0xc0 = 0xff gives 01 for record 255. The file sum
  // is 16384 * 255 = 0x3fc000, stored as c000.
  const auto lines = LinesOf(HexText(image, 256, Level(0xff)));
  ASSERT_EQ(lines.size(), 261u);
  const std::string ones(128, 'f');
  // The data records' checksums depend only on their address bytes.
  EXPECT_EQ(lines[0], ":40000000" + ones + "00");
  EXPECT_EQ(lines[1], ":40004000" + ones + "c0");
  EXPECT_EQ(lines[2], ":40008000" + ones + "80");
  EXPECT_EQ(lines[255], ":403fc000" + ones + "01");
  EXPECT_EQ(lines[257], ":40000000" + ones + "00");
  EXPECT_EQ(lines[259], ":02000000c0003e");
}

TEST(BuildHexFile, AllZeroImage) {
  const std::string text = HexText(ImageState{}, 256, Level(0x00));
  const auto lines = LinesOf(text);
  // With zero data only the header counts: 0x40 + 0x40 = 0x80, whose negative is 80 again. The
  // protection record has address 0, so its 0x40 gives c0.
  EXPECT_EQ(lines[1], ":40004000" + std::string(128, '0') + "80");
  EXPECT_EQ(lines[257], ":40000000" + std::string(128, '0') + "c0");
  EXPECT_EQ(lines[259], ":020000000000fe");
}

TEST(BuildHexFile, EveryDigitIsLowerCaseAndEveryRecordEndsInCrLf) {
  const std::string text = HexText(testing::RandomImage(7), 256, Level(0xaa));
  for (char c : text) EXPECT_TRUE(c == ':' || c == '\r' || c == '\n' || (c >= '0' && c <= '9') ||
                                  (c >= 'a' && c <= 'f'))
      << int(c);
  // Splitting took out each CR LF pair, so an LF still inside a line had no CR before it.
  for (const auto& line : LinesOf(text)) EXPECT_EQ(line.find('\n'), std::string::npos);
}

TEST(BuildHexFile, ProtectionRecordCarriesWhatTheRuleGivesPerPosition) {
  const std::string text = HexText(ImageState{}, 32, [](int k) { return std::uint8_t(k * 4 + 1); });
  const std::string record = LinesOf(text)[33];
  std::uint8_t sum = 0x40;
  for (int k = 0; k < 64; ++k) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", (k * 4 + 1) & 0xff);
    EXPECT_EQ(record.substr(9 + 2 * k, 2), digits) << k;
    sum = static_cast<std::uint8_t>(sum + k * 4 + 1);
  }
  char checksum[3];
  std::snprintf(checksum, sizeof checksum, "%02x", std::uint8_t(-sum));
  EXPECT_EQ(record.substr(137), checksum);
}

TEST(BuildHexFile, FileChecksumCoversOnlyTheBlocksWrittenAndWraps) {
  ImageState image;
  image.FlashImage.fill(0xff);
  // 32 blocks of 0xff: 2048 x 255 = 0x7f800; 16 bits keep 0xf800.
  EXPECT_EQ(LinesOf(HexText(image, 32, Level(0xff)))[35], ":02000000f80006");
}

// A selected item that is a chip decides by its index. Otherwise the edit text must equal a chip
// name exactly: a shortened name or one in lower case gives no block count. Items 4 and 7 are no
// chips, so there the text alone counts.
TEST(BlocksToSave, SelectedChipElseTheChipTheEditTextNames) {
  // The list as a user leaves it: an item selected, then perhaps a text typed over it.
  const struct {
    int index;
    const char* typed;  // nullptr: nothing typed
    std::optional<int> blocks;
  } cases[] = {
      {0, nullptr, 32},      {1, nullptr, 64},        {2, nullptr, 128},   {3, nullptr, 256},
      {1, "CY8C24223", 64},  {1, "junk", std::nullopt},  // typing over it deselects the item
      {4, "CY8C24223", 64},  {4, nullptr, std::nullopt},
      {RecordingPanel::kNoSelection, "CY8C22213", 32},
      {RecordingPanel::kNoSelection, "CY8C2724", std::nullopt},
      {RecordingPanel::kNoSelection, "cy8c27243", std::nullopt},
      {7, "CY8C26233", 128},
  };
  for (const auto& c : cases) {
    RecordingPanel panel;
    panel.UserSelectsDevice(c.index);
    if (c.typed) panel.TypeDeviceText(c.typed);
    EXPECT_EQ(BlocksToSave(panel), c.blocks) << c.index << " '" << (c.typed ? c.typed : "") << "'";
  }
}

class SaveHexFileTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  RecordingPanel panel;
  ImageState image = testing::RandomImage(11);
};

TEST_F(SaveHexFileTest, WritesTheSelectedChipsBlocksAndBecomesTheCurrentFile) {
  for (std::size_t chip = 0; chip < DeviceTable.size(); ++chip) {
    panel.Clear();
    panel.UserSelectsDevice(static_cast<int>(chip));
    const std::string path = dir.File("image" + std::to_string(chip) + ".hex");
    ASSERT_TRUE(SaveHexFile(image, panel, panel, path, Level(0x55)));
    EXPECT_EQ(testing::ReadText(path), HexText(image, DeviceTable[chip].blocks, Level(0x55)));
    EXPECT_EQ(image.HexFilePath, path);
    ASSERT_EQ(panel.EventsOf(RecordingPanel::Kind::Caption).size(), 1u);
    EXPECT_EQ(panel.EventsOf(RecordingPanel::Kind::Caption)[0].text,
              "Quorvel DEMO    image" + std::to_string(chip) + ".hex");
    EXPECT_TRUE(panel.Messages().empty());
  }
}

TEST_F(SaveHexFileTest, ReplacesAnExistingFileKeepingItsPermissions) {
  const std::string path = dir.File("old.hex");
  // The old content is longer than the 4717 bytes of the new file, so leftovers of it would show
  // in the size.
  testing::WriteText(path, std::string(50000, 'x'));
  std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                         std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_read);
  panel.UserSelectsDevice(0);
  ASSERT_TRUE(SaveHexFile(image, panel, panel, path, Level(0)));
  EXPECT_EQ(testing::ReadText(path).size(), 4717u);
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);
  // Nothing but the saved file is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST_F(SaveHexFileTest, SavingThroughALinkReplacesTheFileItPointsTo) {
  const std::string real = dir.File("real.hex");
  const std::string link = dir.File("link.hex");
  testing::WriteText(real, "old");
  // The link's target is relative and is resolved from the folder the link is in. A save that
  // replaced the link itself would leave "old" in the real file.
  std::filesystem::create_symlink("real.hex", link);
  panel.UserSelectsDevice(0);
  ASSERT_TRUE(SaveHexFile(image, panel, panel, link, Level(0)));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(testing::ReadText(real).size(), 4717u);
}

TEST_F(SaveHexFileTest, NoChipNamedRefusesAndWritesNothing) {
  panel.UserSelectsDevice(4);
  panel.TypeDeviceText("CY8C29466");
  const std::string path = dir.File("none.hex");
  // A known path is set first to show that a refused save leaves the current file as it was. The
  // typed name is not in the device table, so there is no block count to write.
  image.HexFilePath = "/before.hex";
  EXPECT_FALSE(SaveHexFile(image, panel, panel, path, Level(0)));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(image.HexFilePath, "/before.hex");
  EXPECT_TRUE(panel.EventsOf(RecordingPanel::Kind::Caption).empty());
  ASSERT_EQ(panel.EventsOf(RecordingPanel::Kind::Message).size(), 1u);
  EXPECT_EQ(panel.EventsOf(RecordingPanel::Kind::Message)[0].caption, "Error!");
}

TEST_F(SaveHexFileTest, ProtectionRecordFollowsThePanelAtTheMomentOfSaving) {
  image.ProtectionBytes.fill(0x3c);
  image.ProtectionBytes[9] = 0xc3;
  // The rule holds a reference to the panel and the image and is evaluated while the file is being
  // built, so one rule gives different bytes as the panel changes between rounds. In the first
  // round level 3 is checked too, yet the image's bytes 0x3c and 0xc3 must win over its 0xff.
  auto rule = [this](int k) { return ProtectionByteFor(panel, image, k); };
  panel.UserSelectsDevice(0);
  const struct {
    bool fromHex;
    int level;
    std::uint8_t first, tenth;
  } cases[] = {{true, 3, 0x3c, 0xc3}, {false, 3, 0xff, 0xff}, {false, 1, 0x55, 0x55}};
  for (const auto& c : cases) {
    panel.SetProtectionFromHexChecked(c.fromHex);
    panel.SetCheckedProtectionLevel(c.level);
    const std::string path = dir.File("protected.hex");
    ASSERT_TRUE(SaveHexFile(image, panel, panel, path, rule));
    // Loading into a separate image keeps the 0x3c and 0xc3 bytes in the one being saved.
    ImageState loaded;
    ASSERT_TRUE(LoadHexFile(loaded, panel, panel, path).Loaded());
    EXPECT_EQ(loaded.ProtectionBytes[0], c.first);
    EXPECT_EQ(loaded.ProtectionBytes[9], c.tenth);
  }
}

TEST_F(SaveHexFileTest, SmallFileSavedForTheLargestChipTakesTheRestFromTheImage) {
  image.FlashImage.fill(0x01);
  ImageState small;
  small.FlashImage.fill(0x02);
  // The 32-block file replaces the first 2048 bytes with 0x02 and leaves 0x01 in the other 14336.
  // The image's checksum is now the small file's, 4096, but saving 256 blocks has to sum them
  // anew: 4096 + 14336 = 18432 = 0x4800.
  ASSERT_TRUE(testing::LoadText(image, panel, HexText(small, 32, Level(0))).Loaded());
  EXPECT_EQ(testing::ChecksumOf(image), 32 * 64 * 2);
  panel.UserSelectsDevice(3);
  const std::string path = dir.File("all.hex");
  ASSERT_TRUE(SaveHexFile(image, panel, panel, path, Level(0)));
  EXPECT_EQ(testing::ReadText(path), HexText(image, 256, Level(0)));
  // 2048 x 2 + 14336 x 1, not the loaded file's checksum.
  EXPECT_NE(testing::ReadText(path).find(":020000004800b6\r\n"), std::string::npos);
}

}  // namespace
}  // namespace quorvel
