/*
 * Checks the production log against real paths on disk: the error text of a failed append, rows
 * building up under a single header over several calls, and the kinds of path that are turned
 * down. CheckProductionLog and AppendProductionLog both report through a bool and a caller's error
 * string, so the tests read those and then the file itself.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "production_log.h"
#include "temp_dir.h"

namespace quorvel::cli {
namespace {

TEST(ProductionLog, AnUnwritableLogIsReported) {
  testing::TempDir dir;
  std::string error;
  EXPECT_FALSE(AppendProductionLog(dir.File("no/such/folder/log.csv"), "x.hex", {}, error));
  EXPECT_EQ(error, "No such file or directory");
}

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ProductionLog, RowsAreAppendedUnderOneHeader) {
  testing::TempDir dir;
  const std::string log = dir.File("log.csv");
  std::string error;
  UnitResult unit;
  unit.port = "COM1";
  unit.chip = "CY8C27243";
  unit.result = "Program succesfull";
  ASSERT_TRUE(AppendProductionLog(log, "a.hex", {unit}, error)) << error;
  ASSERT_TRUE(AppendProductionLog(log, "a.hex", {unit, unit}, error)) << error;
  const std::string text = Contents(log);
  EXPECT_EQ(text.rfind("time,port,chip,file,file checksum,chip checksum,result\n", 0), 0u) << text;
  // The search starts at 1 to step over the header at 0; a second header would be found.
  EXPECT_EQ(text.find("time,", 1), std::string::npos) << text;
  // One header, one row from the first call and two from the second: 1 + 1 + 2 = 4 line ends.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << text;
}

// The log is written only where the user meant, as every save: no FIFO, device or folder, and
// no link that another user planted in a shared folder.
TEST(ProductionLog, OnlyARegularFileTheUserMeantIsWritten) {
  testing::TempDir dir;
  std::string error;
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(CheckProductionLog(fifo, error));
  // Opening a FIFO to write normally blocks until a reader comes, and none does here, so a plain
  // open would hang the test.
  EXPECT_FALSE(AppendProductionLog(fifo, "x.hex", {}, error));
  EXPECT_FALSE(CheckProductionLog("/dev/null", error));
  EXPECT_FALSE(CheckProductionLog(dir.Path().string(), error));

  // GTEST_SKIP leaves the test here, so the link case runs only as root.
  if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  constexpr uid_t kNobody = 65534;
  const std::string victim = dir.File("victim");
  std::ofstream(victim) << "not yours";
  const std::filesystem::path shared = dir.Path() / "shared";
  std::filesystem::create_directory(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string link = (shared / "log.csv").string();
  std::filesystem::create_symlink(victim, link);
  // lchown changes the link itself; chown would follow it and give away the victim file.
  ASSERT_EQ(::lchown(link.c_str(), kNobody, kNobody), 0);
  error.clear();
  EXPECT_FALSE(CheckProductionLog(link, error));
  EXPECT_NE(error.find("link"), std::string::npos) << error;
  EXPECT_FALSE(AppendProductionLog(link, "x.hex", {}, error));
  EXPECT_EQ(Contents(victim), "not yours");
}

}  // namespace
}  // namespace quorvel::cli
