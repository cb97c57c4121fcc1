// A chip that a signal stops part way is the same thing whichever face ran it: one run of the
// engine, recorded as stopped, counted apart from passed and failed by the report's yield.

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "example_image.h"
#include "sim_server.h"
#include "subprocess.h"
#include "temp_dir.h"

namespace quorvel {
namespace {

using Clock = std::chrono::steady_clock;

// Counts block writes by their first byte, so each command must hold at least one.
int Writes(const sim::SimServer& unit) {
  int writes = 0;
  for (const auto& command : unit.ReceivedCommands()) writes += command[0] == 'x' ? 1 : 0;
  return writes;
}

// Returns false after 30 s, so a run that never starts writing fails the test instead of hanging
// it. More writes than asked for also count.
bool AwaitWrites(const sim::SimServer& unit, int writes) {
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (Writes(unit) < writes) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(StoppedChip, EveryFaceRecordsAStoppedChipAsStoppedAndTheYieldLeavesItApart) {
  const struct {
    const char* face;
    int units;
    std::vector<std::string> options;  // after the file
  } cases[] = {
      {"one unit", 1, {}},
      {"a gang", 2, {}},
      {"--auto", 2, {"--auto"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.face);
    testing::TempDir dir;
    const std::string image = dir.File("image.hex");
    std::ofstream(image, std::ios::binary)
        << examples::BuildExampleHex(examples::ExampleImages().back());
    const std::string db = dir.File("records.db");
    std::vector<std::unique_ptr<sim::SimServer>> units;
    std::string ports;
    for (int i = 0; i < c.units; ++i) {
      sim::SimOptions paced;
      // Without pacing the run could be over before the signal reaches it.
      paced.pace = true;
      units.push_back(std::make_unique<sim::SimServer>(paced));
      ports += " --port '" + units.back()->DevicePath() + "'";
    }
    // With exec the program takes the shell's place, so the signal reaches it directly and the
    // exit status is its own. XDG_CONFIG_HOME keeps the user's own settings out of the run.
    std::string command = "XDG_CONFIG_HOME='" + dir.Path().string() + "' exec '" QUORVEL_CLI_PATH "'" +
                          ports + " --baud 38400 --quiet program '" + image + "' --db '" + db + "'";
    for (const std::string& option : c.options) command += " " + option;
    testing::BackgroundProcess run("/bin/sh", {"-c", command + " >/dev/null 2>&1"});
    // Waits for each unit in turn, so that every chip is well begun, and none finished, when the
    // signal comes.
    for (const auto& unit : units) ASSERT_TRUE(AwaitWrites(*unit, 10));
    run.Signal(SIGINT);
    // 128 + 2, the usual status for a process ended by SIGINT.
    EXPECT_EQ(run.Wait(std::chrono::seconds(30)), 130);

    // A separate process, started after the first has ended, so it knows only what the database
    // holds.
    const testing::ProcessResult report =
        testing::RunProcess(QUORVEL_CLI_PATH, {"report", "--db", db, "--json"});
    ASSERT_EQ(report.exitCode, 0) << report.err;
    const nlohmann::json total = nlohmann::json::parse(report.out).at("total");
    EXPECT_EQ(total.at("stopped"), c.units) << total.dump();
    EXPECT_EQ(total.at("passed"), 0) << total.dump();
    EXPECT_EQ(total.at("failed"), 0) << total.dump();
    // A stopped chip has a result of its own; it is not left as a number taken with nothing to
    // show for it.
    EXPECT_EQ(total.at("taken_without_result"), 0) << total.dump();
    // Nothing passed or failed, so there is no yield to speak of: never 0 %.
    EXPECT_TRUE(total.at("yield").is_null()) << total.dump();
  }
}

}  // namespace
}  // namespace quorvel
