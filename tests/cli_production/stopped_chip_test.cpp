// A chip that a signal stops part way is the same thing whichever face ran it: one run of the
// engine, recorded as stopped, counted apart from passed and failed by the report's yield.

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "example_image.h"
#include "record_fields.h"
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

// A run killed hard (SIGKILL, as a second Ctrl-C at once or a power cut ends it) leaves its
// chip's number taken; the next run on the same records records it as stopped, and the report
// shows it so. A run still at work meanwhile keeps its own number, and no number comes twice.
TEST(StoppedChip, TheNumberOfARunKilledHardIsStoppedByTheNextRunAndALiveRunKeepsItsOwn) {
  testing::TempDir dir;
  const std::string image = dir.File("image.hex");
  std::ofstream(image, std::ios::binary) << examples::BuildExampleHex(examples::ExampleImages().back());
  const std::string db = dir.File("records.db");
  sim::SimOptions paced;
  paced.pace = true;
  sim::SimServer killedUnit(paced), liveUnit(paced), nextUnit;
  const auto program = [&](const sim::SimServer& unit) {
    return "XDG_CONFIG_HOME='" + dir.Path().string() + "' exec '" QUORVEL_CLI_PATH "' --port '" + unit.DevicePath() +
           "' --baud 38400 --quiet program '" + image + "' --db '" + db +
           "' --auto --count 1 --serial-at 0x40 --serial-start 500 >/dev/null 2>&1";
  };
  const auto gaps = [&db] {
    const testing::ProcessResult report = testing::RunProcess(QUORVEL_CLI_PATH, {"report", "--db", db, "--json"});
    EXPECT_EQ(report.exitCode, 0) << report.err;
    std::map<std::int64_t, std::pair<std::string, std::string>> states;
    const nlohmann::json json = nlohmann::json::parse(report.out);
    for (const auto& gap : json.at("serial_gaps")) states[gap.at("serial")] = {gap.at("state"), gap.at("message")};
    return states;
  };

  {
    // Past the block that holds the number: it is committed as taken.
    testing::BackgroundProcess killed("/bin/sh", {"-c", program(killedUnit)});
    ASSERT_TRUE(AwaitWrites(killedUnit, 10));
    killed.Signal(SIGKILL);
    killed.Wait();
  }
  EXPECT_EQ(gaps()[500].first, "taken");

  testing::BackgroundProcess live("/bin/sh", {"-c", program(liveUnit)});
  ASSERT_TRUE(AwaitWrites(liveUnit, 10));
  testing::ProcessOptions patient;
  patient.timeout = std::chrono::seconds(60);
  const testing::ProcessResult next = testing::RunProcess("/bin/sh", {"-c", program(nextUnit)}, patient);
  EXPECT_EQ(next.exitCode, 0);
  auto states = gaps();
  EXPECT_EQ(states[500].first, "stopped");
  const std::string message = states[500].second;
  EXPECT_EQ(message.rfind("No result: the process that took the number (", 0), 0u) << message;
  EXPECT_NE(message.find(" on " + production::HostName() + ") ended without one"), std::string::npos) << message;
  EXPECT_EQ(states[501].first, "taken");  // the live run's
  EXPECT_FALSE(states.contains(502));     // the next run's chip passed

  live.Signal(SIGINT);
  EXPECT_EQ(live.Wait(std::chrono::seconds(30)), 130);
  states = gaps();
  EXPECT_EQ(states[501].first, "stopped");
  EXPECT_EQ(states[501].second.rfind("Interrupted before write block", 0), 0u) << states[501].second;
  const testing::ProcessResult report = testing::RunProcess(QUORVEL_CLI_PATH, {"report", "--db", db});
  EXPECT_NE(report.out.find("Chips: 3 (1 passed, 0 failed, 2 stopped, yield 100.0 %"), std::string::npos) << report.out;
  EXPECT_NE(report.out.find("Serial numbers handed out: 500-502\n  on chips that passed: 502\n  500 stopped: " + message +
                            "\n  501 stopped: Interrupted"),
            std::string::npos)
      << report.out;
}

}  // namespace
}  // namespace quorvel
