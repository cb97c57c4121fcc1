// A chip's result is shown only once it is kept: committed to the records, or in their journal,
// else shown as "passed, not recorded" with status 4. quorvel-cli program against simulated
// units on ptys, with records another program locks, or damaged ones; and the faces told of a
// stop that came after the last exchange.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "commands.h"
#include "example_image.h"
#include "gang_run.h"
#include "records_peek.h"
#include "records_store.h"
#include "sim_server.h"
#include "single_unit_face.h"
#include "subprocess.h"
#include "temp_dir.h"
#include "text_files.h"
#include "unit_heard.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using testing::Contains;
using testing::RunsRecorded;
using testing::Wrote;

// A wait for the program to get somewhere, not a measure of how soon it does.
bool WaitFor(const std::function<bool()>& done) {
  for (const auto giveUp = std::chrono::steady_clock::now() + 30s; !done();) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Whether the unit has had its chip's last exchange: the reset after the checksum.
bool HadLastExchange(const sim::SimServer& unit) {
  bool checksum = false;
  for (const auto& bytes : unit.ReceivedCommands()) {
    if (bytes.empty()) continue;
    if (bytes[0] == 'W') checksum = true;
    if (checksum && bytes[0] == 'K') return true;
  }
  return false;
}

struct Face {
  std::string name;
  int units;
  bool json;
};

void PrintTo(const Face& face, std::ostream* out) { *out << face.name; }

class ShownOnlyOnceKept : public ::testing::TestWithParam<Face> {};

// The run is in the records and the chips are being written when another program takes the
// records' write lock: the chips end, but their results cannot be committed. Until the lock
// goes, nothing the program prints is a result.
TEST_P(ShownOnlyOnceKept, NoResultIsShownWhileItWaitsForTheRecords) {
  const Face& face = GetParam();
  testing::TempDir dir;
  const std::string image = dir.File("fan-control.hex");
  std::ofstream(image, std::ios::binary) << examples::BuildExampleHex(examples::ExampleImages().back());
  const std::string db = dir.File("records.db");
  production::OpenRecordsStore(db)->Close();
  // Paced, so that the chips are still being written when the lock is taken.
  sim::SimOptions paced;
  paced.pace = true;
  std::vector<std::unique_ptr<sim::SimServer>> units;
  std::vector<std::string> args{"--baud", "115200"};
  for (int i = 0; i < face.units; ++i) {
    units.push_back(std::make_unique<sim::SimServer>(paced));
    args.insert(args.end(), {"--port", units.back()->DevicePath()});
  }
  args.insert(args.end(), {"program", image, "--db", db});
  if (face.json) args.push_back("--json");
  testing::BackgroundProcess cli(QUORVEL_CLI_PATH, args, {{"XDG_CONFIG_HOME", dir.File("config")}});
  const auto all = [&units](bool (*had)(const sim::SimServer&)) {
    for (const auto& unit : units)
      if (!had(*unit)) return false;
    return true;
  };
  // What the program prints before its results are kept (the JSON status and progress events,
  // read as they come so that the pipe never holds it up): no result is among it. Reads until
  // nothing more comes for `quiet`, or for `atMost` in all.
  const auto noResultYet = [&cli](std::chrono::milliseconds quiet, std::chrono::milliseconds atMost) {
    const auto until = std::chrono::steady_clock::now() + atMost;
    for (std::string line; std::chrono::steady_clock::now() < until && !(line = cli.ReadLine(quiet)).empty();) {
      EXPECT_FALSE(Contains(line, "succesfull")) << line;
      EXPECT_FALSE(Contains(line, R"("event":"message")")) << line;
    }
  };

  ASSERT_TRUE(WaitFor([&] {
    noResultYet(20ms, 50ms);
    return RunsRecorded(db) == 1 && all([](const sim::SimServer& unit) { return Wrote(unit, 64); });
  }));
  testing::BackgroundProcess holder(QUORVEL_LOCK_HOLDER_PATH, {db, "600"});
  ASSERT_EQ(holder.ReadLine(30s), "locked");
  ASSERT_TRUE(WaitFor([&] {
    noResultYet(20ms, 50ms);
    return all(HadLastExchange);
  }));
  noResultYet(500ms, 10s);

  holder.Signal(SIGTERM);  // the other program ends, and its lock with it
  holder.Wait(30s);
  std::string rest;
  for (std::string line; !(line = cli.ReadLine(30s)).empty();) rest += line + "\n";
  EXPECT_EQ(cli.Wait(60s), 0);
  EXPECT_TRUE(Contains(rest, "Program succesfull")) << rest;
  const auto records = production::OpenRecordsStore(db)->ChipRecords({});
  ASSERT_EQ(records.size(), units.size());
  for (const auto& record : records) EXPECT_EQ(record.result.state, production::ChipResultState::Passed);
}

INSTANTIATE_TEST_SUITE_P(Program, ShownOnlyOnceKept,
                         ::testing::Values(Face{"OneUnit", 1, false}, Face{"GangAsJson", 2, true}),
                         [](const ::testing::TestParamInfo<Face>& info) { return info.param.name; });

// The settings folder's records cannot be used: a chip programmed into them is kept nowhere,
// and every face says so where it shows the result, with status 4. What stands in the
// records' place is left as it was.
TEST(ShownOnlyOnceKept, DamagedSettingsFolderRecordsMakeAPassThatIsNotRecorded) {
  struct Damage {
    const char* name;
    std::function<void(const std::filesystem::path& records, const std::filesystem::path& elsewhere)> make;
  };
  const Damage damages[] = {
      {"not records at all", [](const auto& records, const auto&) { std::ofstream(records) << "junk\n"; }},
      {"a folder", [](const auto& records, const auto&) { std::filesystem::create_directory(records); }},
      {"a link", [](const auto& records, const auto& elsewhere) {
         std::ofstream(elsewhere) << "";
         std::filesystem::create_symlink(elsewhere, records);
       }}};
  for (const Damage& damage : damages) {
    for (const int count : {1, 2}) {
      SCOPED_TRACE(std::string(damage.name) + ", units: " + std::to_string(count));
      testing::TempDir dir;
      const std::string image = dir.File("fan-control.hex");
      std::ofstream(image, std::ios::binary) << examples::BuildExampleHex(examples::ExampleImages().back());
      const std::filesystem::path settings = dir.File("config/quorvel");
      std::filesystem::create_directories(settings);
      std::filesystem::permissions(settings, std::filesystem::perms::owner_all);
      const std::filesystem::path records = settings / "production.db";
      const std::filesystem::path elsewhere = dir.File("elsewhere.db");
      damage.make(records, elsewhere);
      const std::string before = std::filesystem::is_regular_file(records) ? testing::FileContents(records) : "";

      std::vector<std::unique_ptr<sim::SimServer>> units;
      std::vector<std::string> args;
      for (int i = 0; i < count; ++i) {
        units.push_back(std::make_unique<sim::SimServer>());
        args.insert(args.end(), {"--port", units.back()->DevicePath()});
      }
      args.insert(args.end(), {"program", image});
      testing::ProcessOptions options;
      options.environment = {{"XDG_CONFIG_HOME", dir.File("config")}};
      options.timeout = 60s;
      const auto run = testing::RunProcess(QUORVEL_CLI_PATH, args, options);

      EXPECT_EQ(run.exitCode, 4) << run.err;
      if (count == 1) {
        EXPECT_EQ(run.out, "Program succesfull (passed, not recorded)\n");
      }
      std::istringstream lines(run.out);
      int shown = 0;
      for (std::string line; std::getline(lines, line);) {
        if (!Contains(line, "Program succesfull")) continue;
        ++shown;
        EXPECT_TRUE(Contains(line, "Program succesfull (passed, not recorded)")) << line;
      }
      EXPECT_EQ(shown, count) << run.out;
      EXPECT_TRUE(Contains(run.err, "could be kept neither in the records nor in their journal (" +
                                        std::to_string(count) + " passed, not recorded")) << run.err;
      if (std::filesystem::is_regular_file(records)) {
        EXPECT_EQ(testing::FileContents(records), before);
      }
      if (std::filesystem::exists(elsewhere)) {
        EXPECT_EQ(std::filesystem::file_size(elsewhere), 0u);
      }
    }
  }
}

// A stop asked for once the chips had had their last exchange cut nothing short: the results
// stand as shown, and the status is still the signal's.
TEST(ShownOnlyOnceKept, AStopAfterTheLastExchangeIsStillTheExitStatus) {
  production::ChipOutcome passed;
  passed.record.port = "COM1";
  passed.record.chip = "CY8C27243";
  passed.record.state = production::ChipResultState::Passed;
  passed.record.kind = OutcomeKind::Success;
  passed.record.message = "Program succesfull";
  passed.messages = {{"Program succesfull", "Program", OutcomeKind::Success}};
  passed.recorded = production::Recorded::Committed;
  production::RunSummary summary;
  summary.units.resize(1);
  summary.units[0].port = "COM1";
  summary.units[0].tally.Add(production::ChipResultState::Passed, OutcomeKind::Success);

  for (const bool gang : {false, true}) {
    SCOPED_TRACE(gang ? "a gang" : "one unit");
    std::ostringstream out, err, table;
    std::streambuf* const stdoutBuffer = std::cout.rdbuf(table.rdbuf());
    cli::Context context(out, err);
    std::unique_ptr<cli::ProgramFace> face;
    if (gang) {
      context.options.quiet = true;  // the table alone, without the lines of progress
      face = std::make_unique<cli::GangFace>(context, std::vector<std::string>{"COM1"}, "", "image.hex",
                                             std::nullopt, false);
    } else {
      face = std::make_unique<cli::SingleUnitFace>(context);
    }
    face->Observer().OnResult(0, passed);
    face->Finish(summary, SIGINT);
    std::cout.rdbuf(stdoutBuffer);
    EXPECT_EQ(context.ExitCode(), 128 + SIGINT);
    EXPECT_TRUE(Contains(out.str() + table.str(), "Program succesfull")) << out.str() << table.str();
    EXPECT_TRUE(Contains(err.str(), "Interrupted after the last exchange with the unit")) << err.str();
  }
}

}  // namespace
}  // namespace quorvel
