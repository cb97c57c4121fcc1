#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "chip_runs.h"
#include "commands.h"
#include "example_image.h"
#include "hex_info.h"
#include "recording_panel.h"
#include "sim_server.h"
#include "temp_dir.h"

namespace quorvel::testing {
namespace {

cli::ChipRequest FileRequest(const std::string& file) {
  cli::ChipRequest request;
  request.file = file;
  return request;
}

// A face that is no command line: it writes a file to a chip, asks which chip it is, reads
// its checksum and the chip itself back and verifies it, each a run of its own on the real
// serial code against a simulated unit on a pty, and takes every answer as a value.
TEST(ChipRunsTest, EachCommandAnswersWithWhatItRead) {
  TempDir dir;
  const std::string file = dir.File("fan-control.hex");
  std::ofstream(file, std::ios::binary) << examples::BuildExampleHex(examples::ExampleImages().back());
  RecordingPanel display;
  const cli::InfoResult fileInfo = cli::Info({file}, display);
  ASSERT_TRUE(fileInfo.load.Loaded());

  sim::SimServer unit;  // a CY8C27243, as the file is for
  const auto run = [&unit](const auto& command) {
    std::ostringstream out, err;
    cli::Context context(out, err);
    context.options.ports = {unit.DevicePath()};
    context.options.quiet = true;
    const cli::ChipResult result = command(context);
    EXPECT_EQ(context.ExitCode() == 0, result.kind == OutcomeKind::Success) << err.str();
    return result;
  };

  EXPECT_EQ(run([&](cli::Context& c) { return cli::Write(c, FileRequest(file)); }).kind, OutcomeKind::Success);
  EXPECT_EQ(run([](cli::Context& c) { return cli::Identify(c); }).chip, "CY8C27243");
  EXPECT_EQ(run([](cli::Context& c) { return cli::Checksum(c); }).checksum, fileInfo.load.dataSum);

  const cli::ChipResult read = run([](cli::Context& c) { return cli::Read(c, FileRequest("-")); });
  ASSERT_TRUE(read.hexFile);
  const std::string readBack = dir.File("read-back.hex");
  std::ofstream(readBack, std::ios::binary) << *read.hexFile;
  const cli::InfoResult readInfo = cli::Info({readBack}, display);
  EXPECT_EQ(readInfo.load.dataRecords, 256) << "the whole chip";
  EXPECT_EQ(readInfo.load.dataSum, fileInfo.load.dataSum);
  EXPECT_TRUE(readInfo.problems.empty());

  EXPECT_FALSE(run([&](cli::Context& c) { return cli::Verify(c, FileRequest(file)); }).verifyFailure);
  // One byte of block 5 changes on the chip: verify says where, and both bytes.
  std::vector<std::uint8_t> flash = unit.Flash();
  const std::uint8_t expected = flash[5 * 64 + 7];
  flash[5 * 64 + 7] = static_cast<std::uint8_t>(expected ^ 0x5a);
  unit.SetFlash(flash);
  const cli::ChipResult differs = run([&](cli::Context& c) { return cli::Verify(c, FileRequest(file)); });
  EXPECT_EQ(differs.kind, OutcomeKind::Chip);
  ASSERT_TRUE(differs.verifyFailure);
  EXPECT_EQ(differs.verifyFailure->block, 5);
  EXPECT_FALSE(differs.verifyFailure->wrongEcho);
  EXPECT_EQ(differs.verifyFailure->offset, 7);
  EXPECT_EQ(differs.verifyFailure->expected, expected);
  EXPECT_EQ(differs.verifyFailure->read, expected ^ 0x5a);
}

}  // namespace
}  // namespace quorvel::testing
