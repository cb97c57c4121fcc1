// The records are written beside the unit's exchanges, not before them: quorvel-cli program
// against a simulated unit while another program holds the write lock of the records file, so
// that nothing can be committed until the test lets it go; records the user did not name are
// even opened beside them, so the other program may keep them from being read at all. The
// chip is identified, erased and written meanwhile, up to its last block, which holds its
// number (when it has one): that block is not written before the run and the number are in
// the records.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "example_image.h"
#include "records_peek.h"
#include "records_store.h"
#include "serial_stamp.h"
#include "sim_server.h"
#include "unit_heard.h"
#include "subprocess.h"
#include "temp_dir.h"

namespace quorvel {
namespace {

using testing::kLastBlock;
using testing::RunsRecorded;
using testing::Received;
using testing::Wrote;

using namespace std::chrono_literals;

struct Case {
  std::string name;
  std::vector<std::string> options;
  std::optional<std::int64_t> serial;  // the number the chip must end with
  bool named = true;  // --db names the records, else they are the settings folder's
  bool unreadable = false;  // the other program keeps them from being read, not only written
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RecordsBesideTheWire : public ::testing::TestWithParam<Case> {};

TEST_P(RecordsBesideTheWire, TheChipIsWrittenWhileTheRecordsWaitAndFinishedOnlyOnceTheyAreIn) {
  const Case& c = GetParam();
  testing::TempDir dir;
  const std::string image = dir.File("fan-control.hex");
  std::ofstream(image, std::ios::binary) << examples::BuildExampleHex(examples::ExampleImages().back());
  const std::string settings = dir.File("config") + "/quorvel";
  std::filesystem::create_directories(settings);
  std::filesystem::permissions(settings, std::filesystem::perms::owner_all);
  const std::string db = c.named ? dir.File("records.db") : settings + "/production.db";
  production::OpenRecordsStore(db);  // the records are there, for the other program to lock
  sim::SimServer unit;

  std::vector<std::string> holding{db, "600"};
  if (c.unreadable) holding.push_back("exclusive");
  testing::BackgroundProcess holder(QUORVEL_LOCK_HOLDER_PATH, holding);
  ASSERT_EQ(holder.ReadLine(30s), "locked");
  std::vector<std::string> args{"--port", unit.DevicePath(), "program"};
  if (c.named) args.insert(args.end(), {"--db", db});
  args.insert(args.end(), c.options.begin(), c.options.end());
  args.push_back(image);
  testing::BackgroundProcess cli(QUORVEL_CLI_PATH, args, {{"XDG_CONFIG_HOME", dir.File("config")}});

  // A wait for the program to get there, not a measure of how soon it does.
  for (const auto giveUp = std::chrono::steady_clock::now() + 10s;
       !Wrote(unit, kLastBlock - 1) && std::chrono::steady_clock::now() < giveUp;)
    std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(Wrote(unit, kLastBlock - 1)) << "the chip is written while the records cannot be";
  EXPECT_TRUE(Received(unit, 'c') && Received(unit, 'z')) << "identified and erased first";
  EXPECT_FALSE(Wrote(unit, kLastBlock)) << "its last block waits for the records";
  if (!c.unreadable) {
    EXPECT_EQ(RunsRecorded(db), 0) << "the run is not committed yet";
  }

  holder.Signal(SIGTERM);  // the other program ends, and its lock with it
  holder.Wait(30s);
  ASSERT_EQ(cli.Wait(60s), 0);
  EXPECT_EQ(RunsRecorded(db), 1);
  const auto records = production::OpenRecordsStore(db)->ChipRecords({});
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].result.state, production::ChipResultState::Passed);
  EXPECT_EQ(records[0].result.serial, c.serial);
  if (c.serial) {
    const production::SerialStamp stamp{0x3ffc, *production::ParseSerialFormat("u32le")};
    const std::vector<std::uint8_t> flash = unit.Flash();
    EXPECT_EQ(production::ReadStamp(stamp, flash.data(), flash.size()), static_cast<std::uint64_t>(*c.serial));
  }
}

INSTANTIATE_TEST_SUITE_P(
    PlainProgram, RecordsBesideTheWire,
    ::testing::Values(Case{"Unnumbered", {}, std::nullopt},
                      Case{"Numbered", {"--auto", "--count", "1", "--serial-at", "0x3ffc", "--serial-start", "41"}, 41},
                      Case{"UnnamedRecordsNotEvenOpenable", {}, std::nullopt, false, true}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace quorvel
