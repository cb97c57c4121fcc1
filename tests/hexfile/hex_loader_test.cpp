#include "hexfile/hex_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <numeric>
#include <string>

#include "common/device_table.h"
#include "hex_test_files.h"
#include "hexfile/hex_codec.h"
#include "recording_panel.h"
#include "temp_dir.h"

namespace quorvel {

// The listing names the parameter, not its bytes.
void PrintTo(LineEnding ending, std::ostream* os) { *os << (ending == LineEnding::Lf ? "LF" : "CR LF"); }

namespace {

using testing::ChecksumOf;
using testing::HexText;
using testing::Level;
using testing::LoadText;
using testing::RecordingPanel;
using Kind = RecordingPanel::Kind;

constexpr const char* kIncorrect = "File Sructure Is Incorrect / Error!";
constexpr const char* kNotSelected = "File Is Not Selected / Error!";

// An image that no file in these tests holds, so anything a load leaves alone stands out.
ImageState Prefilled() {
  ImageState image;
  image.FlashImage.fill(0xee);
  image.ProtectionBytes.fill(0xdd);
  image.FileChecksum[0] = 0x12;
  image.FileChecksum[1] = 0x34;
  return image;
}

// Compares the blocks from first up to, but not including, end. With 64 bytes a block, 0 and 32
// compare bytes 0 to 2047.
bool BlocksEqual(const ImageState& a, const ImageState& b, int first, int end) {
  return std::equal(a.FlashImage.begin() + first * 64, a.FlashImage.begin() + end * 64,
                    b.FlashImage.begin() + first * 64);
}

bool BlocksAre(const ImageState& image, int first, int end, std::uint8_t value) {
  return std::all_of(image.FlashImage.begin() + first * 64, image.FlashImage.begin() + end * 64,
                     [value](std::uint8_t b) { return b == value; });
}

// Gives a repeatable byte for each position: the seed is spread over 32 bits and a different
// window of eight bits is taken. The shift stays below 24, so a full byte of the product remains,
// and the pattern repeats every 24 positions.
ProtectionByteRule RandomProtection(std::uint32_t seed) {
  return [seed](int k) { return static_cast<std::uint8_t>((seed * 2654435761u) >> (k % 24)); };
}

// One 64-byte record: ":40", address, "00", the data digits, checksum, CR LF.
std::string DataRecord(int address, const std::uint8_t* data, const char* type = "00") {
  std::string record = ":40";
  // The sum runs over length, address, type and data, kept to eight bits, and the record ends in
  // its negative so that all its bytes add up to 0. For address 0x0040, type 00 and zero data it
  // is 0x40 + 0x40 = 0x80, and the checksum is 0x80 too.
  std::uint8_t sum = 0x40 + (address >> 8) + (address & 0xff) + HexToByte(type[0], type[1]);
  for (std::uint8_t b : {std::uint8_t(address >> 8), std::uint8_t(address & 0xff)}) {
    const auto d = ByteToHex(b);
    record.append(d.begin(), d.end());
  }
  record += type;
  for (int k = 0; k < 64; ++k) {
    const auto d = ByteToHex(data[k]);
    record.append(d.begin(), d.end());
    sum = static_cast<std::uint8_t>(sum + data[k]);
  }
  const auto d = ByteToHex(static_cast<std::uint8_t>(-sum));
  record.append(d.begin(), d.end());
  return record + "\r\n";
}

// The loader reads CR LF files and LF-only files alike; most behaviours are checked in both.
class LoaderTest : public ::testing::TestWithParam<LineEnding> {
 protected:
  bool Lf() const { return GetParam() == LineEnding::Lf; }
  // Tests that edit a text at CR LF offsets such as n * 141 must do so before this conversion,
  // because dropping the CRs moves everything after the first line.
  std::string InEnding(const std::string& crLfText) const {
    return Lf() ? testing::ToLf(crLfText) : crLfText;
  }
  // A 64-byte record has 1 + 2 + 4 + 2 + 128 + 2 = 139 characters before its line end, which makes
  // 141 with CR LF and 140 with LF. An address or checksum record has 15, which makes 17 or 16.
  std::size_t Slot() const { return Lf() ? 140 : 141; }
  std::size_t ShortRecord() const { return Lf() ? 16 : 17; }
  std::size_t EndRecord() const { return Lf() ? 12 : 13; }

  LoadResult Load(ImageState& image, const std::string& text) {
    return LoadText(image, panel, text);
  }

  RecordingPanel panel;
};

INSTANTIATE_TEST_SUITE_P(LineEnds, LoaderTest, ::testing::Values(LineEnding::CrLf, LineEnding::Lf),
                         [](const auto& info) {
                           // These strings become part of the test names, where GoogleTest accepts
                           // only letters, digits and underscores.
                           return info.param == LineEnding::Lf ? std::string("Lf")
                                                               : std::string("CrLf");
                         });

TEST_P(LoaderTest, WhatTheWriterSavedLoadsBackForEveryChip) {
  for (const DeviceEntry& chip : DeviceTable) {
    for (std::uint32_t seed : {1u, 2u, 3u}) {
      const ImageState saved = testing::RandomImage(seed * 100 + chip.blocks);
      const std::string text = InEnding(HexText(saved, chip.blocks, RandomProtection(seed)));
      ImageState image = Prefilled();
      // One panel serves every round of the loops, so events of earlier loads must go before this
      // round's are counted.
      panel.Clear();
      const LoadResult result = Load(image, text);

      ASSERT_TRUE(result.Loaded()) << chip.name << " seed " << seed;
      EXPECT_EQ(result.lineEnding, GetParam());
      EXPECT_EQ(result.dataRecords, chip.blocks);
      EXPECT_TRUE(result.protectionRecord);
      EXPECT_TRUE(BlocksEqual(image, saved, 0, chip.blocks)) << chip.name;
      EXPECT_TRUE(BlocksAre(image, chip.blocks, 256, 0xee)) << chip.name;
      for (int k = 0; k < 64; ++k) ASSERT_EQ(image.ProtectionBytes[k], RandomProtection(seed)(k));
      // The start value 0 is an int, so the bytes are added without wrapping (at most 16384 * 255
      // = 4177920) and are cut to 16 bits only at the end. Both the checksum read from the file
      // and the loader's own sum must equal it.
      const std::uint16_t sum = std::accumulate(
          saved.FlashImage.begin(), saved.FlashImage.begin() + chip.blocks * 64, 0) & 0xffff;
      EXPECT_EQ(ChecksumOf(image), sum);
      EXPECT_EQ(result.dataSum, sum);
      EXPECT_TRUE(panel.Messages().empty());
      EXPECT_EQ(panel.EventsOf(Kind::EnableProtectionFromHex).size(), 1u);
    }
  }
}

TEST_P(LoaderTest, SmallerFileLeavesTheHigherBlocksOfALargerOne) {
  const ImageState large = testing::RandomImage(5);
  const ImageState small = testing::RandomImage(6);
  ImageState image;
  // The same image is loaded three times without a reset: 256 blocks, then 32, then 64. After each
  // smaller load the boundary between new and old data must lie exactly at that file's block
  // count.
  ASSERT_TRUE(Load(image, InEnding(HexText(large, 256, Level(0)))).Loaded());
  ASSERT_TRUE(Load(image, InEnding(HexText(small, 32, Level(0)))).Loaded());
  EXPECT_TRUE(BlocksEqual(image, small, 0, 32));
  EXPECT_TRUE(BlocksEqual(image, large, 32, 256));
  ASSERT_TRUE(Load(image, InEnding(HexText(small, 64, Level(0)))).Loaded());
  EXPECT_TRUE(BlocksEqual(image, small, 0, 64));
  EXPECT_TRUE(BlocksEqual(image, large, 64, 256));
}

TEST_P(LoaderTest, RecordsGoToTheBlockOfTheirPositionWhateverTheirAddress) {
  const ImageState source = testing::RandomImage(8);
  std::string text;
  for (int n = 0; n < 32; ++n) {
    // Reversed, and one record claiming to be the protection section's type.
    const int address = (31 - n) * 64;
    // The type goes into the record's checksum as well, so record 7 is valid in itself and only
    // its type is unusual. That leaves position as the one thing that can place it in block 7.
    text += DataRecord(address, &source.FlashImage[n * 64], n == 7 ? "04" : "00");
  }
  text += HexText(ImageState{}, 32, Level(0)).substr(32 * 141);  // the trailer
  ImageState image = Prefilled();
  const LoadResult result = Load(image, InEnding(text));
  ASSERT_TRUE(result.Loaded());
  EXPECT_EQ(result.dataRecords, 32);
  EXPECT_TRUE(BlocksEqual(image, source, 0, 32));
}

TEST(LoaderSlots, LengthFieldOtherThan40EndsTheDataSectionInPlace) {
  // Record 5 of an all-zero file says it holds fewer (or more) bytes. The protection section is
  // then read from its slot: 17 bytes, then a slot of zero digits whose length "00" is skipped,
  // and the checksum record's digits come from the zeros of record 6.
  for (const char* length : {"20", "00", "02", "3f", "41", "4A"}) {
    std::string text = HexText(ImageState{}, 10, Level(0));
    // Record 5 starts at 705 and its length at 706. The slots after the data section are then
    // taken at 705, 722, 863 and 880. The length of the second is read at 723, among record 5's
    // zeros, and the checksum digits at 889 to 892, among the data digits of record 6, which
    // starts at 846.
    text.replace(5 * 141 + 1, 2, length);
    ImageState image = Prefilled();
    RecordingPanel panel;
    const LoadResult result = LoadText(image, panel, text);
    EXPECT_TRUE(result.Loaded()) << length;
    EXPECT_EQ(result.dataRecords, 5) << length;
    EXPECT_FALSE(result.protectionRecord);
    EXPECT_TRUE(BlocksAre(image, 0, 5, 0x00));
    EXPECT_TRUE(BlocksAre(image, 5, 256, 0xee)) << length;
    EXPECT_EQ(image.ProtectionBytes[0], 0xdd);
    EXPECT_EQ(ChecksumOf(image), 0x0000);
    EXPECT_TRUE(panel.Messages().empty());
  }
}

TEST(LoaderSlots, InAnLfFileTheSlotEndingTheDataSectionMustEndLikeARecord) {
  // The same file without CRs: what is read as the first address record does not end in LF,
  // so the records are not where this layout puts them.
  std::string text = HexText(ImageState{}, 10, Level(0));
  // The edit is made at the CR LF offset before the CRs are dropped. In the LF text record 5
  // starts at 700, and the 16-byte slot read there would have its LF at 715, where a data digit
  // stands.
  text.replace(5 * 141 + 1, 2, "20");
  ImageState image = Prefilled();
  RecordingPanel panel;
  const LoadResult result = LoadText(image, panel, testing::ToLf(text));
  EXPECT_EQ(result.outcome, LoadOutcome::StructureIncorrect);
  EXPECT_EQ(result.dataRecords, 5);
  EXPECT_TRUE(BlocksAre(image, 5, 256, 0xee));
  EXPECT_EQ(ChecksumOf(image), 0x1234);
  EXPECT_EQ(panel.Messages(), std::vector<std::string>{kIncorrect});
}

TEST_P(LoaderTest, ProtectionSlotWithoutLength40IsSkippedSilently) {
  const ImageState source = testing::RandomImage(9);
  std::string text = HexText(source, 64, Level(0xaa));
  // Skips 64 data records, the 17-byte address record and the colon, which leads to the length
  // digits of the protection record. The record keeps its size, so the checksum record is still
  // found in its place and the load succeeds.
  text.replace(64 * 141 + 17 + 1, 2, "20");
  ImageState image = Prefilled();
  const LoadResult result = Load(image, InEnding(text));
  ASSERT_TRUE(result.Loaded());
  EXPECT_FALSE(result.protectionRecord);
  EXPECT_EQ(image.ProtectionBytes[0], 0xdd);
  EXPECT_EQ(ChecksumOf(image), result.dataSum);
  EXPECT_TRUE(panel.Messages().empty());
  EXPECT_EQ(panel.EventsOf(Kind::EnableProtectionFromHex).size(), 1u);
}

TEST_P(LoaderTest, FileOfOnlyTheTrailerChangesOnlyProtectionAndChecksum) {
  ImageState source;
  source.FlashImage.fill(0x01);
  // The writer sums 32 blocks of 0x01, 2048 * 1 = 0x0800, into the checksum record, and then the
  // data records are cut off. What remains starts with the first address record, whose length 02
  // ends the data section at once.
  const std::string text = HexText(source, 32, Level(0x55)).substr(32 * 141);
  ImageState image = Prefilled();
  const LoadResult result = Load(image, InEnding(text));
  ASSERT_TRUE(result.Loaded());
  EXPECT_EQ(result.dataRecords, 0);
  EXPECT_TRUE(BlocksAre(image, 0, 256, 0xee));
  EXPECT_EQ(image.ProtectionBytes[63], 0x55);
  EXPECT_EQ(ChecksumOf(image), 0x0800);  // the record says so; nothing checks it here
}

TEST_P(LoaderTest, EmptyFileIsIncorrect) {
  ImageState image = Prefilled();
  EXPECT_EQ(Load(image, "").outcome, LoadOutcome::StructureIncorrect);
  EXPECT_EQ(panel.Messages(), std::vector<std::string>{kIncorrect});
  EXPECT_TRUE(BlocksAre(image, 0, 256, 0xee));
  EXPECT_EQ(ChecksumOf(image), 0x1234);
  EXPECT_FALSE(panel.ProtectionFromHexEnabled());
}

TEST_P(LoaderTest, UpperCaseDigitsFailTheirRecordChecksum) {
  ImageState source;
  // Read in upper case, each data byte comes out as 0x12: 'A' and 'B' lie 17 and 18 above '0', and
  // 17 * 16 + 18 = 290 cut to eight bits is 0x12. The record then adds up to 0x40 + 64 * 0x12, low
  // byte 0xc0, which calls for checksum 40. The file holds 00, since 0x40 + 64 * 0xab has low byte
  // 0x00. The first record has no letters outside its data, so its length still reads as 40.
  for (int i = 0; i < 64; ++i) source.FlashImage[i] = 0xab;
  std::string text = HexText(source, 32, Level(0));
  std::transform(text.begin(), text.end(), text.begin(), [](char c) { return std::toupper(c); });
  ImageState image = Prefilled();
  EXPECT_EQ(Load(image, InEnding(text)).outcome, LoadOutcome::StructureIncorrect);
  EXPECT_EQ(panel.Messages(), std::vector<std::string>{kIncorrect});
  // The first record's bytes were stored as decoded ("AB" is 0x12) before its checksum failed.
  EXPECT_EQ(image.FlashImage[0], 0x12);
  EXPECT_TRUE(BlocksAre(image, 1, 256, 0xee));
}

TEST_P(LoaderTest, WrongDataChecksumKeepsWhatCameBeforeAndItsOwnBytes) {
  const ImageState source = testing::RandomImage(12);
  for (int bad : {0, 17, 127}) {
    std::string text = HexText(source, 128, Level(0));
    // A record's checksum digits stand at 137 and 138. Swapping '0' for '1' and any other digit
    // for '0' is certain to change the value. With bad = 17 the problem names data record 18,
    // counted from 1, dataRecords stays 17, and blocks 0 to 17 hold the file's bytes because the
    // failing record was stored before its check.
    char& digit = text[bad * 141 + 137];
    digit = digit == '0' ? '1' : '0';
    ImageState image = Prefilled();
    panel.Clear();
    const LoadResult result = Load(image, InEnding(text));
    EXPECT_EQ(result.outcome, LoadOutcome::StructureIncorrect) << bad;
    EXPECT_EQ(result.dataRecords, bad);
    EXPECT_EQ(result.problem, "data record " + std::to_string(bad + 1) + ": wrong record checksum");
    EXPECT_EQ(panel.Messages(), std::vector<std::string>{kIncorrect});
    EXPECT_TRUE(BlocksEqual(image, source, 0, bad + 1)) << bad;
    EXPECT_TRUE(BlocksAre(image, bad + 1, 256, 0xee)) << bad;
    EXPECT_EQ(image.ProtectionBytes[0], 0xdd);
    EXPECT_EQ(ChecksumOf(image), 0x1234);
    EXPECT_FALSE(panel.ProtectionFromHexEnabled());
  }
}

TEST_P(LoaderTest, WrongProtectionChecksumKeepsItsBytesButNotTheChecksum) {
  const ImageState source = testing::RandomImage(13);
  std::string text = HexText(source, 32, Level(0x55));
  // Changes the second checksum digit of the protection record, which follows 32 data records and
  // the 17-byte address record. The data before it is intact, so the load fails only after the
  // blocks and the protection bytes are stored.
  text[32 * 141 + 17 + 138] = text[32 * 141 + 17 + 138] == '0' ? '1' : '0';
  ImageState image = Prefilled();
  EXPECT_EQ(Load(image, InEnding(text)).outcome, LoadOutcome::StructureIncorrect);
  EXPECT_EQ(panel.Messages(), std::vector<std::string>{kIncorrect});
  EXPECT_TRUE(BlocksEqual(image, source, 0, 32));
  EXPECT_EQ(image.ProtectionBytes[0], 0x55);
  EXPECT_EQ(ChecksumOf(image), 0x1234);
  EXPECT_FALSE(panel.ProtectionFromHexEnabled());
}

TEST_P(LoaderTest, FileCutShortIsIncorrectUnlessOnlyTheEndRecordIsMissing) {
  const ImageState source = testing::RandomImage(14);
  const std::string text = InEnding(HexText(source, 64, Level(0xff)));
  // These offsets are in the tested line ending, as the text is already converted. The loader
  // needs a whole data-sized slot to see from the length whether the data section goes on. With
  // fewer than 141 bytes (140 in LF) left after record 64, the cut is therefore reported as data
  // record 65, even where it falls inside the first address record or the protection record. From
  // protectionEnd on, that slot is complete and the later records are named themselves.
  const std::size_t data = 64 * Slot();
  const std::size_t protectionEnd = data + ShortRecord() + Slot();
  const std::size_t checksumStart = protectionEnd + ShortRecord();
  const struct {
    const char* where;
    std::size_t size;
    int records;          // data records taken
    bool protection;      // ProtectionBytes taken
    bool loaded;
    const char* problem;  // the record the file ends in
  } cases[] = {
      {"inside record 40", 40 * Slot() + 70, 40, false, false, "data record 41"},
      {"right after the data records", data, 64, false, false, "data record 65"},
      {"inside the first address record", data + 9, 64, false, false, "data record 65"},
      {"inside the protection record", data + ShortRecord() + 100, 64, false, false,
       "data record 65"},
      {"right after the protection record", protectionEnd, 64, true, false,
       "second address record"},
      {"inside the second address record", protectionEnd + 10, 64, true, false,
       "second address record"},
      {"right after the second address record", checksumStart, 64, true, false, "checksum record"},
      {"inside the checksum digits", checksumStart + 11, 64, true, false, "checksum record"},
      {"inside the checksum record's line end", checksumStart + ShortRecord() - 1, 64, true, false,
       "checksum record"},
      {"right after the checksum record", checksumStart + ShortRecord(), 64, true, true, ""},
      {"inside the end record", text.size() - 4, 64, true, true, ""},
  };
  for (const auto& c : cases) {
    ImageState image = Prefilled();
    panel.Clear();
    // The end record is not needed for a load: the two cases that reach at least the end of the
    // checksum record succeed.
    const LoadResult result = Load(image, text.substr(0, c.size));
    EXPECT_EQ(result.Loaded(), c.loaded) << c.where;
    EXPECT_EQ(result.dataRecords, c.records) << c.where;
    EXPECT_EQ(result.problem, c.loaded ? "" : c.problem + std::string(": the file ends inside it"))
        << c.where;
    EXPECT_EQ(image.ProtectionBytes[0], c.protection ? 0xff : 0xdd) << c.where;
    // Never a checksum made of what an earlier record left in HexLine.
    EXPECT_EQ(ChecksumOf(image), c.loaded ? result.dataSum : 0x1234) << c.where;
    EXPECT_EQ(panel.ProtectionFromHexEnabled(), c.loaded) << c.where;
    EXPECT_EQ(panel.Messages(), c.loaded ? std::vector<std::string>{}
                                         : std::vector<std::string>{kIncorrect})
        << c.where;
  }
}

TEST_P(LoaderTest, MoreRecordsThanTheImageHoldsAreRefusedAtThe257th) {
  const ImageState source = testing::RandomImage(15);
  std::string text = HexText(source, 256, Level(0));
  const std::uint8_t extra[64] = {0x42};
  // Puts a valid record with address 0x4000 between the last data record and the trailer, so
  // nothing but the count can be wrong with it. Its first byte is 0x42 and the others are zero.
  // The comparison of all 256 blocks with the source shows that it was not written over an earlier
  // one.
  text.insert(256 * 141, DataRecord(256 * 64, extra));
  ImageState image = Prefilled();
  const LoadResult result = Load(image, InEnding(text));
  EXPECT_EQ(result.outcome, LoadOutcome::StructureIncorrect);
  EXPECT_EQ(result.dataRecords, 256);
  EXPECT_EQ(result.problem, "data record 257: more data records than the largest chip has (256)");
  EXPECT_EQ(panel.Messages(), std::vector<std::string>{kIncorrect});
  EXPECT_TRUE(BlocksEqual(image, source, 0, 256));
  EXPECT_EQ(image.ProtectionBytes[0], 0xdd);
  EXPECT_EQ(ChecksumOf(image), 0x1234);
}

TEST(LoaderLineEnds, MixedLineEndsAreRefused) {
  const std::string crLf = HexText(testing::RandomImage(16), 32, Level(0));
  const std::string lf = testing::ToLf(crLf);
  // Both helpers change a single line end and take the offset of the CR, or of the LF that gets a
  // CR before it. Counted from the record's start that is 139 for a data or protection record and
  // 15 for a short one. The rest of the file keeps its original line ends, and everything after
  // the change moves by one byte.
  auto withoutCr = [&](std::size_t at) { return crLf.substr(0, at) + crLf.substr(at + 1); };
  auto withCr = [&](std::size_t at) { return lf.substr(0, at) + "\r" + lf.substr(at); };
  const struct {
    const char* what;
    std::string text;
    int records;
    const char* record;  // the one whose line end differs
  } cases[] = {
      {"CR LF file, record 3 in LF", withoutCr(3 * 141 + 139), 3, "data record 4"},
      {"CR LF file, last record in LF", withoutCr(31 * 141 + 139), 31, "data record 32"},
      {"CR LF file, first address record in LF", withoutCr(32 * 141 + 15), 32,
       "first address record"},
      {"CR LF file, checksum record in LF", withoutCr(32 * 141 + 17 + 141 + 17 + 15), 32,
       "checksum record"},
      {"LF file, record 3 in CR LF", withCr(3 * 140 + 139), 3, "data record 4"},
      {"LF file, protection record in CR LF", withCr(32 * 140 + 16 + 139), 32,
       "protection record"},
      {"LF file, second address record in CR LF", withCr(32 * 140 + 16 + 140 + 15), 32,
       "second address record"},
  };
  for (const auto& c : cases) {
    RecordingPanel panel;
    ImageState image = Prefilled();
    const LoadResult result = LoadText(image, panel, c.text);
    EXPECT_EQ(result.outcome, LoadOutcome::StructureIncorrect) << c.what;
    EXPECT_EQ(result.dataRecords, c.records) << c.what;
    EXPECT_EQ(result.problem, c.record + std::string(": its line end differs from the first line's"));
    EXPECT_EQ(ChecksumOf(image), 0x1234) << c.what;
    EXPECT_FALSE(panel.ProtectionFromHexEnabled()) << c.what;
  }
}

TEST(LoaderLineEnds, LineEndIsDecidedByTheFirstLine) {
  // Covers a file that starts with a short record, as one holding just the trailer does, and one
  // that starts with a full 139-character data record. The line end must be found after either
  // length.
  const struct {
    std::string start;
    LineEnding ending;
  } cases[] = {
      {":020000040010ea\r\n", LineEnding::CrLf},
      {":020000040010ea\n", LineEnding::Lf},
      {std::string(":40") + std::string(136, '0') + "\r\n", LineEnding::CrLf},
      {std::string(":40") + std::string(136, '0') + "\n", LineEnding::Lf},
      {std::string(200, '0'), LineEnding::CrLf},  // no line end within a record: the exact layout
      {"", LineEnding::CrLf},
  };
  for (const auto& c : cases) {
    std::istringstream file(c.start);
    EXPECT_EQ(DetectLineEnding(file), c.ending) << c.start.substr(0, 20);
  }
}

// Through the file system, as Load HEX and Reload HEX use it.
class LoadFromDiskTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  RecordingPanel panel;
};

TEST_F(LoadFromDiskTest, LoadHexShowsTheNameInTheCaptionThenLoads) {
  const std::string path = dir.File("blink.hex");
  const ImageState source = testing::RandomImage(17);
  testing::WriteText(path, HexText(source, 32, Level(0)));
  ImageState image;
  // The recording panel is passed twice because it fills two of the loader's parameters. It logs
  // all events in one list, which is what lets the order of caption and enabling be checked.
  ASSERT_TRUE(LoadHexFile(image, panel, panel, path).Loaded());
  EXPECT_EQ(image.HexFilePath, path);
  const auto events = panel.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, Kind::Caption);
  EXPECT_EQ(events[0].text, "Quorvel DEMO    blink.hex");
  EXPECT_EQ(events[1].kind, Kind::EnableProtectionFromHex);
  EXPECT_TRUE(BlocksEqual(image, source, 0, 32));
}

// Only a regular file is read: a folder holds none, and a device may never end.
TEST_F(LoadFromDiskTest, FilesThatCannotBeOpenedChangeNothing) {
  std::filesystem::create_directory(dir.Path() / "folder.hex");
  std::filesystem::create_symlink("/dev/zero", dir.Path() / "zero.hex");
  // The symbolic link must be judged by what it points to, a device, and not by its own name. The
  // caption shows the link's name all the same, and for the empty path the name part is empty.
  for (const std::string& path : {std::string(), dir.File("missing.hex"), dir.File("folder.hex"),
                                  std::string("/dev/null"), std::string("/dev/zero"),
                                  dir.File("zero.hex")}) {
    ImageState image = Prefilled();
    panel.Clear();
    EXPECT_EQ(LoadHexFile(image, panel, panel, path).outcome, LoadOutcome::FileNotSelected) << path;
    EXPECT_EQ(panel.Messages(), std::vector<std::string>{kNotSelected});
    // The failing file stays the current one and its name is shown.
    EXPECT_EQ(image.HexFilePath, path);
    ASSERT_EQ(panel.EventsOf(Kind::Caption).size(), 1u);
    EXPECT_EQ(panel.EventsOf(Kind::Caption)[0].text,
              "Quorvel DEMO    " + std::filesystem::path(path).filename().string());
    EXPECT_TRUE(BlocksAre(image, 0, 256, 0xee));
    EXPECT_EQ(image.ProtectionBytes[0], 0xdd);
    EXPECT_EQ(ChecksumOf(image), 0x1234);
  }
}

// The bytes this process reads, all calls together.
std::uint64_t BytesReadByThisProcess() {
  // On Linux this file lists pairs of a name and a number. The rchar value counts bytes returned
  // by read calls, whether or not they came from the disk, so cached files count too. Reading the
  // list adds a little to the next result.
  std::ifstream io("/proc/self/io");
  std::string name;
  std::uint64_t value = 0;
  while (io >> name >> value)
    if (name == "rchar:") return value;
  return 0;
}

// Records are found by seeking, but the file itself is read only once.
TEST_F(LoadFromDiskTest, TheFileIsReadOnce) {
  const std::string path = dir.File("big.hex");
  testing::WriteText(path, HexText(testing::RandomImage(21), 256, Level(0)));
  const std::uint64_t size = std::filesystem::file_size(path);
  ImageState image;
  const std::uint64_t before = BytesReadByThisProcess();
  ASSERT_TRUE(LoadHexFile(image, panel, panel, path).Loaded());
  const std::uint64_t read = BytesReadByThisProcess() - before;
  // A file for 256 blocks has 36301 bytes, so the count must lie from 36301 to 54450. The extra
  // half leaves room for other reads by the process but not for a second pass over the file.
  EXPECT_GE(read, size);
  EXPECT_LT(read, size + size / 2);

  // Nor is more of a file read than the loader can use.
  testing::WriteText(path, std::string(4 << 20, 'x'));
  const std::uint64_t start = BytesReadByThisProcess();
  LoadHexFile(image, panel, panel, path);
  // The file now has 4 MiB, while the largest layout needs 36301 bytes. The limit of 65536 fails
  // if the loader takes in the whole file before looking at its structure.
  EXPECT_LT(BytesReadByThisProcess() - start, 64u << 10);
}

TEST_F(LoadFromDiskTest, FailedLoadKeepsTheFileSoReloadTriesItAgain) {
  const std::string path = dir.File("later.hex");
  ImageState image;
  // An empty file can be opened but has no structure, so the load fails after the path was stored
  // in the image. The reload gets no path and must find the file, now rewritten, through that
  // stored one. It does not set the caption again.
  testing::WriteText(path, "");
  EXPECT_EQ(LoadHexFile(image, panel, panel, path).outcome, LoadOutcome::StructureIncorrect);
  const ImageState source = testing::RandomImage(18);
  testing::WriteText(path, HexText(source, 64, Level(0)));
  panel.Clear();
  EXPECT_TRUE(ReloadHexFile(image, panel, panel).Loaded());
  EXPECT_TRUE(BlocksEqual(image, source, 0, 64));
  EXPECT_TRUE(panel.EventsOf(Kind::Caption).empty());
}

TEST_F(LoadFromDiskTest, ReloadBeforeAnyFileWasChosen) {
  ImageState image = Prefilled();
  // With no path stored, the reload ends in the same message as an unopenable file but sets no
  // caption. The three events show that the timer is stopped while the message is up and started
  // again afterwards.
  EXPECT_EQ(ReloadHexFile(image, panel, panel).outcome, LoadOutcome::FileNotSelected);
  const auto events = panel.Events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, Kind::TimerStopped);
  EXPECT_EQ(events[1].text + " / " + events[1].caption, kNotSelected);
  EXPECT_EQ(events[2].kind, Kind::TimerStarted);
  EXPECT_TRUE(BlocksAre(image, 0, 256, 0xee));
}

TEST_F(LoadFromDiskTest, SaveThenReloadReproducesTheImage) {
  const std::string path = dir.File("saved.hex");
  ImageState image = testing::RandomImage(19);
  const ImageState saved = image;
  // Item 3 is the chip with 256 blocks, so the file holds the whole image. Saving also makes the
  // path the current one, which the reload depends on, and the flash bytes are cleared in between
  // so that equal blocks can only come from the file.
  panel.UserSelectsDevice(3);
  ASSERT_TRUE(SaveHexFile(image, panel, panel, path, Level(0xaa)));
  image.FlashImage.fill(0);
  ASSERT_TRUE(ReloadHexFile(image, panel, panel).Loaded());
  EXPECT_TRUE(BlocksEqual(image, saved, 0, 256));
  EXPECT_EQ(image.ProtectionBytes[5], 0xaa);
}

}  // namespace
}  // namespace quorvel
