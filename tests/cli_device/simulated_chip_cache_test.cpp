// quorvel-cli --simulate keeps its chip in the user's cache folder. The program runs as root
// on production lines, so that folder is private, what is read there is a chip-sized regular
// file, and a chip that cannot be kept fails the run.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "subprocess.h"
#include "temp_dir.h"
#include "text_files.h"

namespace quorvel {
namespace {

using quorvel::testing::Contains;
using quorvel::testing::FileContents;

namespace fs = std::filesystem;
using testing::ProcessResult;

constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
// 256 blocks of 64 bytes and the 64 protection bytes.
constexpr std::size_t kKeptChipSize = 256 * 64 + 64;

class SimulatedChipCacheTest : public ::testing::Test {
 protected:
  // quorvel-cli in the test's folder, whose "quorvel" folder is the cache.
  ProcessResult Run(const std::vector<std::string>& args, bool asNobody = false) {
    testing::ProcessOptions options;
    options.workingDirectory = dir_.Path().string();
    options.environment["XDG_CACHE_HOME"] = cacheHome_.string();
    std::string program = QUORVEL_CLI_PATH;
    std::vector<std::string> all = args;
    if (asNobody) {
      all.insert(all.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", program});
      program = "/usr/bin/setpriv";
    }
    ProcessResult result = testing::RunProcess(program, all, options);
    EXPECT_FALSE(result.timedOut) << result.err;
    return result;
  }

  fs::path Cache() const { return cacheHome_ / "quorvel"; }
  fs::path KeptChip() const { return Cache() / "simulated-COM1-CY8C27243.chip"; }

  testing::TempDir dir_;
  fs::path cacheHome_ = dir_.Path() / "cache";
};

TEST_F(SimulatedChipCacheTest, TheFolderIsMadePrivateAndHoldsTheChip) {
  const ProcessResult r = Run({"--simulate", "erase"});
  EXPECT_EQ(r.exitCode, kExitOk) << r.err;
  struct stat st {};
  ASSERT_EQ(::stat(Cache().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(fs::file_size(KeptChip()), kKeptChipSize);

  // A folder of ours that others may read is closed to them.
  ASSERT_EQ(::chmod(Cache().c_str(), 0755), 0);
  EXPECT_EQ(Run({"--simulate", "erase"}).exitCode, kExitOk);
  ASSERT_EQ(::stat(Cache().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(SimulatedChipCacheTest, AFolderThatIsNotOursIsRefusedBeforeTheUnitIsTouched) {
  fs::create_directories(dir_.Path() / "elsewhere");
  fs::create_directories(cacheHome_);
  fs::create_directory_symlink(dir_.Path() / "elsewhere", Cache());
  ProcessResult r = Run({"--simulate", "erase"});
  EXPECT_EQ(r.exitCode, kExitUsage);
  EXPECT_TRUE(Contains(r.err, "cache")) << r.err;
  EXPECT_FALSE(Contains(r.err, "Operation:")) << r.err;
  EXPECT_TRUE(fs::is_empty(dir_.Path() / "elsewhere"));

  if (::geteuid() != 0) return;  // giving a folder to another user needs root
  fs::remove(Cache());
  fs::create_directory(Cache());
  ASSERT_EQ(::chown(Cache().c_str(), kNobody, kNogroup), 0);
  ASSERT_EQ(::chmod(Cache().c_str(), 0777), 0);
  r = Run({"--simulate", "erase"});
  EXPECT_EQ(r.exitCode, kExitUsage);
  EXPECT_TRUE(Contains(r.err, "belongs to another user")) << r.err;
  EXPECT_TRUE(fs::is_empty(Cache()));
}

// What is read back must be a kept chip: a regular file, no link. Anything else is refused at
// once (no endless read from a device, no hang on a FIFO) and left alone.
TEST_F(SimulatedChipCacheTest, OnlyAChipSizedRegularFileIsReadBack) {
  const fs::path victim = dir_.Path() / "victim";
  struct Case {
    const char* name;
    void (*plant)(const fs::path& chip, const fs::path& victim);
  };
  const Case cases[] = {
      {"a link to another file",
       [](const fs::path& chip, const fs::path& victim) { fs::create_symlink(victim, chip); }},
      {"a link to an endless device",
       [](const fs::path& chip, const fs::path&) { fs::create_symlink("/dev/zero", chip); }},
      {"a FIFO", [](const fs::path& chip, const fs::path&) { ::mkfifo(chip.c_str(), 0600); }},
      {"a folder", [](const fs::path& chip, const fs::path&) { fs::create_directory(chip); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(cacheHome_);
    fs::create_directories(Cache());
    ASSERT_EQ(::chmod(Cache().c_str(), 0700), 0);
    std::ofstream(victim, std::ios::binary) << "not a chip";
    c.plant(KeptChip(), victim);
    const auto type = fs::symlink_status(KeptChip()).type();

    const ProcessResult r = Run({"--simulate", "erase"});
    EXPECT_EQ(r.exitCode, kExitUsage);
    EXPECT_TRUE(Contains(r.err, KeptChip().string())) << r.err;
    EXPECT_FALSE(Contains(r.err, "Operation:")) << r.err;
    EXPECT_EQ(fs::symlink_status(KeptChip()).type(), type);
    EXPECT_EQ(FileContents(victim), "not a chip");
  }
}

// A file of ours that is no whole chip (the one an emptied socket once left was its protection
// bytes alone) is said, set aside with what it held, and the run goes on with an erased chip:
// one damaged file never stops every later run.
TEST_F(SimulatedChipCacheTest, ADamagedKeptChipIsSetAsideAndTheRunGoesOn) {
  const fs::path aside = KeptChip().string() + ".damaged";
  for (const std::size_t size : {std::size_t{64}, kKeptChipSize - 1, kKeptChipSize + 1, std::size_t{1} << 20}) {
    SCOPED_TRACE(size);
    fs::remove_all(cacheHome_);
    fs::create_directories(Cache());
    ASSERT_EQ(::chmod(Cache().c_str(), 0700), 0);
    std::ofstream(KeptChip(), std::ios::binary) << std::string(size, '\x55');

    const ProcessResult r = Run({"--simulate", "erase"});
    EXPECT_EQ(r.exitCode, kExitOk) << r.err;
    EXPECT_TRUE(Contains(r.err, KeptChip().string() + " holds " + std::to_string(size) + " bytes")) << r.err;
    EXPECT_TRUE(Contains(r.err, "set aside as " + aside.string())) << r.err;
    EXPECT_EQ(fs::file_size(aside), size);
    EXPECT_EQ(fs::file_size(KeptChip()), kKeptChipSize);
  }
  // One set aside before is kept too, beside the next.
  std::ofstream(KeptChip(), std::ios::binary) << std::string(64, '\x55');
  const ProcessResult r = Run({"--simulate", "erase"});
  EXPECT_EQ(r.exitCode, kExitOk) << r.err;
  EXPECT_TRUE(Contains(r.err, "set aside as " + aside.string() + "-2")) << r.err;
  EXPECT_EQ(fs::file_size(aside), std::size_t{1} << 20);
  EXPECT_EQ(fs::file_size(aside.string() + "-2"), 64u);
}

// Under --auto the simulated operator takes each chip out after its result, and a unit done
// before the others ends with an empty socket: that leaves nothing kept, so the next run on
// the port gets a fresh chip, and every unit's next run works.
TEST_F(SimulatedChipCacheTest, AnEmptiedSocketLeavesNoChipKept) {
  const std::string image = (dir_.Path() / "image.hex").string();
  ASSERT_EQ(Run({"--simulate", "read", image}).exitCode, kExitOk);
  ProcessResult r = Run({"--simulate", "--port", "SIM1", "--port", "SIM2", "program", image, "--auto",
                         "--count", "7", "--db", (dir_.Path() / "records.db").string()});
  ASSERT_EQ(r.exitCode, kExitOk) << r.err;
  for (const char* port : {"SIM1", "SIM2"}) {
    SCOPED_TRACE(port);
    const fs::path kept = Cache() / (std::string("simulated-") + port + "-CY8C27243.chip");
    if (fs::exists(kept)) {
      EXPECT_EQ(fs::file_size(kept), kKeptChipSize);
    }
    r = Run({"--simulate", "--port", port, "erase"});
    EXPECT_EQ(r.exitCode, kExitOk) << r.err;
    EXPECT_FALSE(Contains(r.err, "set aside")) << r.err;
  }
}

// The old cache wrote a fixed name beside the chip, following any link found there.
TEST_F(SimulatedChipCacheTest, KeepingTheChipWritesThroughNoLink) {
  ASSERT_EQ(Run({"--simulate", "erase"}).exitCode, kExitOk);
  const fs::path victim = dir_.Path() / "victim";
  std::ofstream(victim, std::ios::binary) << "not a chip";
  fs::create_symlink(victim, KeptChip().string() + ".new");
  EXPECT_EQ(Run({"--simulate", "erase"}).exitCode, kExitOk);
  EXPECT_EQ(FileContents(victim), "not a chip");
  EXPECT_EQ(fs::file_size(KeptChip()), kKeptChipSize);
}

TEST_F(SimulatedChipCacheTest, AChipThatCannotBeKeptFailsTheRun) {
  const bool asNobody = ::geteuid() == 0;  // root may write any folder
  fs::create_directories(Cache());
  if (asNobody) {
    ASSERT_EQ(::chmod(dir_.Path().c_str(), 0755), 0);
    ASSERT_EQ(::chown(cacheHome_.c_str(), kNobody, kNogroup), 0);
    ASSERT_EQ(::chown(Cache().c_str(), kNobody, kNogroup), 0);
  }
  ASSERT_EQ(::chmod(Cache().c_str(), 0500), 0);  // private, but nothing can be added
  const ProcessResult r = Run({"--simulate", "erase"}, asNobody);
  ::chmod(Cache().c_str(), 0700);
  EXPECT_EQ(r.exitCode, kExitUsage) << r.err;
  EXPECT_TRUE(Contains(r.err, "could not be kept")) << r.err;
  EXPECT_FALSE(fs::exists(KeptChip()));
}

}  // namespace
}  // namespace quorvel
