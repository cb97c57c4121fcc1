/*
 * Programs several simulated units in one ProgramAll run and checks that each ends with its own
 * result, whatever happens to its neighbours. Gang writes an example image to a temporary file and
 * starts one simulator per option set; Run then hands the ports and the file to ProgramAll.
 * Results, servers and observer lines are matched by the unit's index. Tests may change the file
 * or add a port between building the Gang and calling Run, since the job is put together only
 * there.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "example_image.h"
#include "gang_program.h"
#include "sim_server.h"
#include "temp_dir.h"

namespace quorvel::gang {
namespace {

// Every call each unit made, by unit, to check that no unit's steps land under another's.
class RecordingObserver : public UnitObserver {
 public:
  void OnStatus(int unit, std::string_view text) override { Add(unit, std::string(text)); }
  // Progress is counted rather than logged, which keeps the lines short enough to compare whole
  // with kProgramSteps.
  void OnProgress(int unit, int, int) override {
    std::lock_guard lock(mutex_);
    ++progress_[unit];
  }
  void OnMessage(int unit, const Message& message) override {
    Add(unit, message.text + " / " + message.caption);
  }
  // Returns a copy made under the lock. Even this lookup needs the lock, because operator[]
  // inserts an empty entry for a unit that has reported nothing.
  std::vector<std::string> Of(int unit) {
    std::lock_guard lock(mutex_);
    return lines_[unit];
  }
  int ProgressCalls(int unit) {
    std::lock_guard lock(mutex_);
    return progress_[unit];
  }

 private:
  void Add(int unit, std::string line) {
    std::lock_guard lock(mutex_);
    lines_[unit].push_back(std::move(line));
  }
  std::mutex mutex_;
  std::map<int, std::vector<std::string>> lines_;
  std::map<int, int> progress_;
};

struct Gang {
  explicit Gang(std::vector<sim::SimOptions> options) {
    const auto& example = examples::ExampleImages().back();  // the 256-block chip
    image = BuildExampleHex(example);
    file = dir.File("image.hex");
    std::ofstream(file, std::ios::binary) << image;
    for (auto& o : options) {
      servers.push_back(std::make_unique<sim::SimServer>(o));
      // The size is read before the push, so the first unit is UNIT1 while its index is 0.
      units.push_back({"UNIT" + std::to_string(units.size() + 1), servers.back()->DevicePath(), 115200});
    }
  }
  std::vector<UnitResult> Run() {
    ProgramJob job;
    job.hexFile = file;
    return ProgramAll(units, job, observer);
  }

  testing::TempDir dir;
  std::string image;
  std::string file;
  std::vector<std::unique_ptr<sim::SimServer>> servers;
  std::vector<UnitPort> units;
  RecordingObserver observer;
};

// Compared as a whole list, so a missing, repeated or reordered step fails the test.
const std::vector<std::string> kProgramSteps = {
    "Operation: Erase", "Operation: Write", "Operation: Verify", "Operation: Secure",
    "Operation: Checksum", "Program succesfull / Program"};

TEST(GangProgram, TwoUnitsBothSucceedWithTheirOwnSteps) {
  Gang gang({{}, {}});
  const auto results = gang.Run();
  ASSERT_EQ(results.size(), 2u);
  for (int unit = 0; unit < 2; ++unit) {
    SCOPED_TRACE(unit);
    EXPECT_TRUE(results[unit].succeeded);
    EXPECT_EQ(results[unit].port, "UNIT" + std::to_string(unit + 1));
    EXPECT_EQ(results[unit].chip, "CY8C27243");
    EXPECT_EQ(results[unit].result, "Program succesfull");
    // Both optionals must hold a value before the next line dereferences them, hence ASSERT.
    ASSERT_TRUE(results[unit].fileChecksum && results[unit].chipChecksum);
    EXPECT_EQ(*results[unit].fileChecksum, *results[unit].chipChecksum);
    EXPECT_EQ(gang.observer.Of(unit), kProgramSteps);
    // Write and verify step through 256 blocks, secure through 64 bytes, each then back to 0.
    EXPECT_EQ(gang.observer.ProgressCalls(unit), 2 * 257 + 65);
    EXPECT_EQ(gang.servers[unit]->Flash().size(), 256u * 64u);
  }
}

TEST(GangProgram, AUnitThatStopsAnsweringMidWriteFailsAlone) {
  sim::SimOptions faulty;
  // The fault hits a block write ('x') at 100, well inside the 256 blocks, so part of the image
  // has already been sent when the replies stop.
  faulty.faults = {{'x', 100, sim::FaultKind::NoReply}};
  // The faulty unit sits in the middle, so a failure leaking to a neighbour on either side would
  // show.
  Gang gang({{}, faulty, {}});
  const auto results = gang.Run();
  ASSERT_EQ(results.size(), 3u);
  EXPECT_TRUE(results[0].succeeded);
  EXPECT_TRUE(results[2].succeeded);
  EXPECT_FALSE(results[1].succeeded);
  EXPECT_EQ(results[1].result, "Error communication");
  EXPECT_FALSE(results[1].chipChecksum);
  const auto faultyLog = gang.observer.Of(1);
  // The observer's line carries the caption as well; the result above holds the text alone.
  EXPECT_EQ(faultyLog.back(), "Error communication / Error!");
  for (const auto& line : faultyLog) EXPECT_NE(line, "Program succesfull / Program");
  // The healthy units' chips hold the whole image.
  EXPECT_EQ(gang.servers[0]->Flash(), gang.servers[2]->Flash());
}

TEST(GangProgram, AFileThatDoesNotLoadTouchesNoChip) {
  Gang gang(std::vector<sim::SimOptions>(1));
  // Replaces the good image that Gang wrote, with "zz" where hex digits belong. The temporary
  // stream closes at the end of this statement, so Run reads the new content.
  std::ofstream(gang.file, std::ios::binary | std::ios::trunc) << ":40000000zz\r\n";
  const auto results = gang.Run();
  EXPECT_FALSE(results[0].succeeded);
  EXPECT_EQ(results[0].result, "File Sructure Is Incorrect");
  // Not even an identify command may go out before the file has loaded.
  EXPECT_TRUE(gang.servers[0]->ReceivedBytes().empty());
}

TEST(GangProgram, AMissingPortFailsWithItsReason) {
  Gang gang(std::vector<sim::SimOptions>(1));
  // This port has no simulator behind it, so units now has one entry more than servers.
  gang.units.push_back({"COM8", "/dev/quorvel-no-such-port", 115200});
  const auto results = gang.Run();
  EXPECT_TRUE(results[0].succeeded);
  EXPECT_FALSE(results[1].succeeded);
  EXPECT_EQ(results[1].result, "Port is open: No such file or directory");
}

}  // namespace
}  // namespace quorvel::gang
