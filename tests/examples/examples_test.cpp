#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "example_image.h"
#include "hexfile/hex_loader.h"
#include "recording_panel.h"

namespace quorvel::examples {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The shipped files must be exactly what the writer makes today, so a newcomer's first
// Program runs an image of our own format, and a writer change shows up here.
TEST(ExampleImages, ShippedFilesAreTheWritersOutput) {
  for (const ExampleImage& example : ExampleImages()) {
    SCOPED_TRACE(std::string(example.fileName));
    const std::string shipped = ReadFile(std::string(QUORVEL_EXAMPLES_DIR) + "/" +
                                         std::string(example.fileName));
    EXPECT_EQ(shipped, BuildExampleHex(example))
        << "regenerate with: quorvel-make-examples examples";
  }
}

TEST(ExampleImages, EachLoadsCleanlyWithItsChipsBlockCount) {
  const int expectedBlocks[] = {32, 64, 128, 256};
  int i = 0;
  for (const ExampleImage& example : ExampleImages()) {
    SCOPED_TRACE(std::string(example.fileName));
    ImageState image;
    testing::RecordingPanel panel;
    std::istringstream file(BuildExampleHex(example));
    const LoadResult result = LoadHexStream(image, panel, panel, file);
    EXPECT_TRUE(result.Loaded());
    EXPECT_EQ(result.dataRecords, expectedBlocks[i++]);
    EXPECT_TRUE(panel.Messages().empty());
    EXPECT_EQ((image.FileChecksum[0] << 8) | image.FileChecksum[1], result.dataSum);
  }
}

}  // namespace
}  // namespace quorvel::examples
