/*
 * Checks how HEX text is taken apart for storage in a job and how it is loaded from there.
 * SplitImageText gives lines and one line ending, or a problem; JoinImageLines must rebuild the
 * same bytes. Since a single ending is kept for the whole text, anything that would need more is
 * refused. LoadJobImage then fills an ImageState from the stored text.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "example_image.h"
#include "job_image.h"

namespace quorvel::jobs {
namespace {

TEST(JobImage, AHexFileTextSplitsIntoLinesAndJoinsBackByteForByte) {
  // The third text has an empty line in the middle, which must survive as a line of its own.
  for (const std::string& text :
       {examples::BuildExampleHex(examples::ExampleImages().front()), std::string(":00\n:01\n"),
        std::string(":00\r\n\r\n:01\r\n")}) {
    const auto split = SplitImageText(text);
    ASSERT_TRUE(std::holds_alternative<ImageLines>(split)) << std::get<std::string>(split);
    EXPECT_EQ(JoinImageLines(std::get<ImageLines>(split)), text);
  }
  EXPECT_EQ(std::get<ImageLines>(SplitImageText(":00\n:01\n")).ending, LineEnding::Lf);
  EXPECT_EQ(std::get<ImageLines>(SplitImageText(":00\r\n")).ending, LineEnding::CrLf);
}

TEST(JobImage, TextThatWouldNotComeBackTheSameIsRefused) {
  const struct {
    std::string text;
    std::string problem;
  } cases[] = {
      {"", "it is empty"},
      {":00\r\n:01", "line 2 has no line end"},
      {":00\r\n:01\n", "line 2 ends otherwise than the first line"},
      {":00\n:01\r\n", "line 2 ends otherwise than the first line"},
      {":00\r\n\n", "line 2 ends otherwise than the first line"},
      {":0\x01\n", "line 1 holds a byte that is no printable ASCII"},
      {":0\xc3\xa9\n", "line 1 holds a byte that is no printable ASCII"},
      {":0\r0\r\n", "line 1 holds a byte that is no printable ASCII"},
  };
  for (const auto& c : cases) {
    const auto split = SplitImageText(c.text);
    ASSERT_TRUE(std::holds_alternative<std::string>(split)) << c.problem;
    EXPECT_EQ(std::get<std::string>(split), c.problem);
  }
}

TEST(JobImage, LoadsAsLoadHexLoadsTheFile) {
  const auto& example = examples::ExampleImages().front();
  ASSERT_EQ(example.chip, "CY8C22213");
  ImageState image;
  const LoadResult result = LoadJobImage({"blink.hex", examples::BuildExampleHex(example), ""}, image);
  ASSERT_TRUE(result.Loaded()) << result.problem;
  // As many data records as the CY8C22213 has blocks of flash.
  EXPECT_EQ(result.dataRecords, 32);
  EXPECT_EQ(image.HexFilePath, "blink.hex");
  // The high byte comes first: 0x12 and 0x34 would read as 0x1234.
  EXPECT_EQ(image.FileChecksum[0] << 8 | image.FileChecksum[1], result.dataSum);
  ImageState broken;
  std::string text = examples::BuildExampleHex(example);
  // The changed digit no longer agrees with the checksum at the end of its record, and the problem
  // names that record, counted from 1.
  text[20] = text[20] == '0' ? '1' : '0';
  const LoadResult refused = LoadJobImage({"blink.hex", text, ""}, broken);
  EXPECT_EQ(refused.outcome, LoadOutcome::StructureIncorrect);
  EXPECT_EQ(refused.problem, "data record 1: wrong record checksum");
}

}  // namespace
}  // namespace quorvel::jobs
