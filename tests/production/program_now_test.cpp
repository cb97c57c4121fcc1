#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "example_image.h"
#include "run_engine.h"
#include "sim_server.h"
#include "temp_dir.h"

namespace quorvel::production {
namespace {

// Every call each unit made, by unit, to check that no unit's steps land under another's.
class RecordingObserver : public RunObserver {
 public:
  void OnStatus(int unit, std::string_view text) override { Add(unit, std::string(text)); }
  void OnProgress(int unit, int, int) override {
    std::lock_guard lock(mutex_);
    ++progress_[unit];
  }
  void OnResult(int unit, const ChipOutcome& outcome) override {
    for (const Message& message : outcome.messages) Add(unit, message.text + " / " + message.caption);
    std::lock_guard lock(mutex_);
    results_[unit] = outcome.record;
  }
  ChipResult ResultOf(int unit) {
    std::lock_guard lock(mutex_);
    return results_[unit];
  }
  std::vector<std::string> Of(int unit) {
    std::lock_guard lock(mutex_);
    return lines_[unit];
  }
  int ProgressCalls(int unit) {
    std::lock_guard lock(mutex_);
    return progress_[unit];
  }

 private:
  // Takes the lock itself, so a caller must not already hold it: a std::mutex cannot be locked
  // twice by one thread.
  void Add(int unit, std::string line) {
    std::lock_guard lock(mutex_);
    lines_[unit].push_back(std::move(line));
  }
  std::mutex mutex_;
  std::map<int, std::vector<std::string>> lines_;
  std::map<int, int> progress_;
  std::map<int, ChipResult> results_;
};

struct Gang {
  explicit Gang(std::vector<sim::SimOptions> options) {
    const auto& example = examples::ExampleImages().back();  // the 256-block chip
    image = BuildExampleHex(example);
    file = dir.File("image.hex");
    std::ofstream(file, std::ios::binary) << image;
    for (auto& o : options) {
      servers.push_back(std::make_unique<sim::SimServer>(o));
      units.push_back({"UNIT" + std::to_string(units.size() + 1), servers.back()->DevicePath(), 115200});
    }
    store = OpenRecordsStore(dir.File("records.db"));
  }
  // Programs every unit at once, as a gang does.
  std::vector<ChipResult> Run() {
    RunRequest request;
    request.units = units;
    request.image = std::make_shared<const RunImage>(LoadRunImage(file));
    request.mode = StartMode::Now;
    Recorder recording(store.get());
    RunEngine engine(request, recording, observer);
    engine.Run();
    std::vector<ChipResult> results;
    for (std::size_t unit = 0; unit < units.size(); ++unit)
      results.push_back(observer.ResultOf(static_cast<int>(unit)));
    return results;
  }

  testing::TempDir dir;
  std::string image;
  std::string file;
  std::vector<std::unique_ptr<sim::SimServer>> servers;
  std::vector<UnitPort> units;
  std::unique_ptr<RecordsStore> store;
  RecordingObserver observer;
};

// The complete list for a successful chip, in order. It is compared as a whole, so a missing step,
// a repeated one or a line from another unit fails the test.
const std::vector<std::string> kProgramSteps = {
    "Operation: Erase", "Operation: Write", "Operation: Verify", "Operation: Secure",
    "Operation: Checksum", "Program succesfull / Program"};

TEST(ProgramNow, TwoUnitsBothSucceedWithTheirOwnSteps) {
  Gang gang({{}, {}});
  const auto results = gang.Run();
  ASSERT_EQ(results.size(), 2u);
  for (int unit = 0; unit < 2; ++unit) {
    SCOPED_TRACE(unit);
    EXPECT_EQ(results[unit].state, ChipResultState::Passed);
    EXPECT_EQ(results[unit].port, "UNIT" + std::to_string(unit + 1));
    EXPECT_EQ(results[unit].chip, "CY8C27243");
    EXPECT_EQ(results[unit].message, "Program succesfull");
    // Must stop the test when absent, as the next line dereferences it.
    ASSERT_TRUE(results[unit].chipChecksum);
    EXPECT_EQ(LoadRunImage(gang.file).FileChecksum(), *results[unit].chipChecksum);
    EXPECT_EQ(gang.observer.Of(unit), kProgramSteps);
    // Write and verify step through 256 blocks, secure through 64 bytes, each then back to 0.
    EXPECT_EQ(gang.observer.ProgressCalls(unit), 2 * 257 + 65);
    EXPECT_EQ(gang.servers[unit]->Flash().size(), 256u * 64u);
  }
}

TEST(ProgramNow, AUnitThatStopsAnsweringMidWriteFailsAlone) {
  sim::SimOptions faulty;
  faulty.faults = {{'x', 100, sim::FaultKind::NoReply}};
  // The faulty unit sits between two healthy ones, so trouble that spread to either neighbour
  // would show.
  Gang gang({{}, faulty, {}});
  const auto results = gang.Run();
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].state, ChipResultState::Passed);
  EXPECT_EQ(results[2].state, ChipResultState::Passed);
  EXPECT_EQ(results[1].state, ChipResultState::Failed);
  EXPECT_EQ(results[1].message, "Error communication");
  // The run broke off before the checksum step, so no value may be reported.
  EXPECT_FALSE(results[1].chipChecksum);
  const auto faultyLog = gang.observer.Of(1);
  EXPECT_EQ(faultyLog.back(), "Error communication / Error!");
  for (const auto& line : faultyLog) EXPECT_NE(line, "Program succesfull / Program");
  // The healthy units' chips hold the whole image.
  EXPECT_EQ(gang.servers[0]->Flash(), gang.servers[2]->Flash());
}

TEST(ProgramNow, AMissingPortFailsWithItsReason) {
  Gang gang(std::vector<sim::SimOptions>(1));
  // Added after construction, so no server stands behind this path, and the first unit must still
  // pass.
  gang.units.push_back({"COM8", "/dev/quorvel-no-such-port", 115200});
  const auto results = gang.Run();
  EXPECT_EQ(results[0].state, ChipResultState::Passed);
  EXPECT_EQ(results[1].state, ChipResultState::Failed);
  EXPECT_EQ(results[1].kind, OutcomeKind::Link);
  EXPECT_EQ(results[1].message, "Port is open: No such file or directory");
}

// The units program the bytes read once: the file may be gone by the time they start.
TEST(ProgramNow, EveryUnitProgramsTheOneBufferTheFileWasReadInto) {
  Gang gang({{}, {}});
  RunRequest request;
  request.units = gang.units;
  request.image = std::make_shared<const RunImage>(LoadRunImage(gang.file));
  std::filesystem::remove(gang.file);
  Recorder recording(gang.store.get());
  RunEngine engine(request, recording, gang.observer);
  EXPECT_EQ(engine.Run().Total().passed, 2);
  EXPECT_EQ(gang.servers[0]->Flash(), gang.servers[1]->Flash());
}

// A chip the job is not for, or one too small for the image, is refused once identified and
// before anything is erased.
TEST(ProgramNow, AChipThatDoesNotFitTheRunIsRefusedBeforeTheErase) {
  struct Case {
    const char* name;
    std::optional<std::string> expectedChip;
    sim::Chip inSocket;
    OutcomeKind kind;
    std::string says;
  };
  const Case cases[] = {
      {"another chip than the job's", "CY8C22213", sim::Chip::CY8C27243, OutcomeKind::Chip,
       "the chip is a CY8C27243, not the CY8C22213 this run programs"},
      {"a chip too small for the image", std::nullopt, sim::Chip::CY8C22213, OutcomeKind::File,
       " holds 256 blocks of data, but the CY8C22213 has only 32: nothing was erased"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimOptions refused;
    refused.chip = c.inSocket;
    Gang gang({refused});
    RunRequest request;
    request.units = gang.units;
    request.image = std::make_shared<const RunImage>(LoadRunImage(gang.file));
    request.expectedChip = c.expectedChip.value_or("");
    Recorder recording(gang.store.get());
    RunEngine engine(request, recording, gang.observer);
    engine.Run();
    const ChipResult result = gang.observer.ResultOf(0);
    EXPECT_EQ(result.state, ChipResultState::Failed);
    EXPECT_EQ(result.kind, c.kind);
    EXPECT_NE(result.message.find(c.says), std::string::npos) << result.message;
    const std::vector<std::uint8_t> heard = gang.servers[0]->ReceivedBytes();
    EXPECT_EQ(std::count(heard.begin(), heard.end(), std::uint8_t{'z'}), 0) << "erased";
  }
}

}  // namespace
}  // namespace quorvel::production
