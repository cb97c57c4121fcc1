// quorvel-cli info, run as a user runs it.
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "common/device_table.h"
#include "hex_test_files.h"
#include "temp_dir.h"

namespace quorvel {
namespace {

// A status of -1 means no exit code was obtained, either because the pipe could not be opened or
// because the shell did not exit normally. It can match neither the 0 nor the 2 that the tests
// expect.
struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the command through the shell. popen captures only one stream, so standard output comes
// through the pipe and standard error goes to a file in `dir`, which the shell truncates on every
// run. The single quotes let paths contain spaces, but a path with a single quote in it would
// break the command.
CliRun Info(const std::string& file, const testing::TempDir& dir) {
  const std::string errFile = dir.File("stderr.txt");
  const std::string command = std::string("'") + QUORVEL_CLI + "' info '" + file + "' 2>'" +
                              errFile + "'";
  CliRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> buffer;
  std::size_t got;
  while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.out.append(buffer.data(), got);
  // pclose waits for the process to end, so stderr.txt is complete before it is read below. The
  // pipe has been drained first, because a child blocked on a full pipe would never exit.
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = testing::ReadText(errFile);
  return run;
}

class InfoCommandTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
};

TEST_F(InfoCommandTest, ShowsWhatTheWriterPutInTheFile) {
  // Each row pairs one chip with one protection level, so four runs cover four chips and four
  // levels. `chip` is also the random seed, the index into DeviceTable and the index into `fits`.
  const struct {
    std::size_t chip;
    std::uint8_t level;
    const char* protection;
  } cases[] = {{0, 0x00, "Unprotected (all 64 bytes 00)"},
               {1, 0x55, "Factory Upgrade (all 64 bytes 55)"},
               {2, 0xaa, "Field Upgrade (all 64 bytes aa)"},
               {3, 0xff, "Full Protection (all 64 bytes ff)"}};
  const char* fits[] = {" (CY8C22213; fits in CY8C24223, CY8C26233, CY8C27243)",
                        " (CY8C24223; fits in CY8C26233, CY8C27243)",
                        " (CY8C26233; fits in CY8C27243)", " (CY8C27243)"};
  for (const auto& c : cases) {
    ImageState image = testing::RandomImage(static_cast<std::uint32_t>(c.chip));
    const int blocks = DeviceTable[c.chip].blocks;
    std::uint16_t sum = 0;
    // Adds up the bytes independently of the writer, wrapping at 16 bits: 65535 plus 2 gives 1.
    // Only the chip's own blocks count, for example 32 * 64 = 2048 bytes for the first chip.
    for (int i = 0; i < blocks * 64; ++i) sum = static_cast<std::uint16_t>(sum + image.FlashImage[i]);
    const std::string path = dir.File("chip" + std::to_string(c.chip) + ".hex");
    testing::WriteText(path, testing::HexText(image, blocks, testing::Level(c.level)));
    // Four hex digits and the terminating null; a 16-bit sum never needs more.
    char checksum[5];
    std::snprintf(checksum, sizeof checksum, "%04x", sum);

    const CliRun run = Info(path, dir);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The whole output is compared, so a changed label, padding or line order fails here. The
    // report shows the file's name without its folder, although the command was given the full
    // path.
    EXPECT_EQ(run.out, "File:             chip" + std::to_string(c.chip) + ".hex\n"
                       "Line ends:        CR LF\n"
                       "Data records:     " + std::to_string(blocks) + fits[c.chip] + "\n"
                       "Checksum record:  " + checksum + ", equals the sum of the data bytes\n"
                       "Protection:       " + c.protection + "\n");
  }
}

TEST_F(InfoCommandTest, FilesThatDoNotLoadGiveTheLoadersMessageAndStatus2) {
  testing::WriteText(dir.File("empty.hex"), "");
  const std::string text = testing::HexText(ImageState{}, 64, testing::Level(0));
  // Dropping the last 20 characters leaves the data records whole and ends the text inside the
  // checksum record, as the expected message below says.
  testing::WriteText(dir.File("cut.hex"), text.substr(0, text.size() - 20));
  // Opening a FIFO that has no writer blocks a reader, so the command must reject it by type;
  // otherwise this test would hang instead of failing.
  ASSERT_EQ(::mkfifo(dir.File("fifo.hex").c_str(), 0600), 0);
  // A file that cannot be read: the loader's message, then why, in the system's words.
  const auto unread = [](const std::string& file, const std::string& why) {
    return "File Is Not Selected\n" + file + ": " + why + "\n";
  };
  const struct {
    std::string file;
    std::string err;
  } cases[] = {
      {dir.File("missing.hex"), unread(dir.File("missing.hex"), "No such file or directory")},
      {dir.Path().string(), unread(dir.Path().string(), "Is a directory")},
      {dir.File("fifo.hex"), unread(dir.File("fifo.hex"), "not a regular file")},
      {dir.File("empty.hex"), "File Sructure Is Incorrect\ndata record 1: the file ends inside it\n"},
      {dir.File("cut.hex"), "File Sructure Is Incorrect\nchecksum record: the file ends inside it\n"},
  };
  for (const auto& c : cases) {
    const CliRun run = Info(c.file, dir);
    EXPECT_EQ(run.status, 2) << c.file;
    EXPECT_EQ(run.out, "") << c.file;
    EXPECT_EQ(run.err, c.err) << c.file;
  }
}

TEST_F(InfoCommandTest, VendorImages) {
  const std::filesystem::path fixtures(QUORVEL_VENDOR_FIXTURES);
  // Only this one fixture is looked for. Where it is present, the other two files are expected as
  // well, and their absence would fail the test rather than skip it.
  if (!std::filesystem::exists(fixtures / "serialtest1-64blocks.hex"))
    GTEST_SKIP() << "no fixtures in " << fixtures;
  CliRun run = Info((fixtures / "serialtest1-64blocks.hex").string(), dir);
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("Checksum record:  c2ad, equals the sum of the data bytes\n"),
            std::string::npos)
      << run.out;
  run = Info((fixtures / "fmfunke2-256blocks.hex").string(), dir);
  // Protection is reported per run of equal blocks: one differing block, 252, splits the 256
  // blocks into three ranges.
  EXPECT_NE(run.out.find("Protection:       blocks 0-251 Full Protection, block 252 Unprotected, "
                         "blocks 253-255 Full Protection\n"),
            std::string::npos)
      << run.out;
  run = Info((fixtures / "i2c-master-512blocks-lf.hex").string(), dir);
  EXPECT_EQ(run.status, 2);
  // The error is raised at the first record beyond the limit, 256 + 1 = 257.
  EXPECT_EQ(run.err, "File Sructure Is Incorrect\n"
                     "data record 257: more data records than the largest chip has (256)\n");
}

}  // namespace
}  // namespace quorvel
