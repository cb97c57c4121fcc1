#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "hex_info.h"
#include "hexfile/hex_writer.h"
#include "recording_panel.h"
#include "temp_dir.h"

namespace quorvel::testing {
namespace {

using cli::Info;
using cli::InfoResult;

// Two blocks as Save HEX writes them, the second all 0x01 (its data add up to 0x0040), with
// the checksum record's last digit turned from 0 to `lastDigit`.
std::string TwoBlockFile(char lastDigit) {
  ImageState image;
  for (std::size_t k = 64; k < 128; ++k) image.FlashImage[k] = 1;
  std::string text = BuildHexFile(image, 2, [](int) -> std::uint8_t { return 0; });
  const std::size_t record = text.find(":02000000", text.size() - 30);
  text.at(record + 12) = lastDigit;
  return text;
}

// What a face gets for a file: how it loaded, apart from what it holds and from what a
// programming run would refuse it for. The problems are there for a file that loaded; a file
// that did not load has neither, and its message went to the display.
TEST(InfoTest, SaysHowTheFileLoadedWhatItHoldsAndWhatIsWrongWithIt) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string text;
    LoadOutcome outcome;
    int dataRecords;
    std::size_t problems;
    const char* problem;  // in the first one
  };
  const Case cases[] = {
      {"fit.hex", TwoBlockFile('0'), LoadOutcome::Loaded, 2, 0, ""},
      {"wrong-sum.hex", TwoBlockFile('1'), LoadOutcome::Loaded, 2, 1,
       "wrong-sum.hex: its checksum record says 0041 but its data add up to 0040"},
      {"zeros.hex", std::string(200, '0'), LoadOutcome::Loaded, 0, 1, "zeros.hex holds no data records"},
      {"cut.hex", ":4000000000", LoadOutcome::StructureIncorrect, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    std::ofstream(path, std::ios::binary) << c.text;
    RecordingPanel display;
    const InfoResult result = Info({path}, display);
    EXPECT_EQ(result.load.outcome, c.outcome);
    EXPECT_EQ(result.load.dataRecords, c.dataRecords);
    ASSERT_EQ(result.problems.size(), c.problems);
    if (c.problems > 0) {
      EXPECT_NE(result.problems[0].find(c.problem), std::string::npos) << result.problems[0];
    }
    if (c.outcome == LoadOutcome::Loaded) {
      ASSERT_FALSE(result.summary.empty());
      EXPECT_EQ(result.summary[0].rfind("File:", 0), 0u) << result.summary[0];
      EXPECT_NE(result.summary[0].find(c.name), std::string::npos) << "it names the file";
      EXPECT_TRUE(display.Messages().empty());
    } else {
      EXPECT_TRUE(result.summary.empty());
      EXPECT_FALSE(result.load.problem.empty()) << "what was wrong, for a user who asks";
      ASSERT_EQ(display.Messages().size(), 1u);
    }
  }
  // The sum of the data is the typed figure the problem was told from.
  RecordingPanel display;
  EXPECT_EQ(Info({dir.File("wrong-sum.hex")}, display).load.dataSum, 0x0040);
}

}  // namespace
}  // namespace quorvel::testing
