#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "example_image.h"
#include "sim_server.h"
#include "subprocess.h"
#include "temp_dir.h"
#include "text_files.h"

namespace quorvel {
namespace {

using quorvel::testing::Contains;

using sim::Fault;
using sim::FaultKind;
using testing::ProcessResult;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Whether `err` has a status line of `port` saying `status`: "PORT: status", the port names
// padded to the longest.
bool HasStatusLine(const std::string& err, const std::string& port, const std::string& status) {
  for (const std::string& line : Lines(err)) {
    if (line.rfind(port + ":", 0) != 0) continue;
    const std::size_t text = line.find_first_not_of(' ', port.size() + 1);
    if (text != std::string::npos && line.compare(text, std::string::npos, status) == 0) return true;
  }
  return false;
}

// A row of units, each a simulated unit of this process with its own faults, and the
// 256-block example image in a folder of the test's own.
class Line {
 public:
  explicit Line(std::vector<std::vector<Fault>> faultsPerUnit) {
    const auto& example = examples::ExampleImages().back();
    image_ = dir.File("fan-control.hex");
    std::ofstream(image_, std::ios::binary) << BuildExampleHex(example);
    for (auto& faults : faultsPerUnit) {
      sim::SimOptions options;
      options.faults = std::move(faults);
      units.push_back(std::make_unique<sim::SimServer>(options));
    }
  }

  ProcessResult Program(std::vector<std::string> extra = {}) {
    std::vector<std::string> args;
    for (const auto& unit : units) {
      args.push_back("--port");
      args.push_back(unit->DevicePath());
    }
    args.insert(args.end(), {"--baud", "115200", "program", image_});
    args.insert(args.end(), extra.begin(), extra.end());
    testing::ProcessOptions options;
    options.workingDirectory = dir.Path().string();
    return testing::RunProcess(QUORVEL_CLI_PATH, args, options);
  }

  std::string Port(int unit) const { return units[unit]->DevicePath(); }
  const std::string& ImagePath() const { return image_; }

  testing::TempDir dir;
  std::vector<std::unique_ptr<sim::SimServer>> units;

 private:
  std::string image_;
};

// The summary row of a port: "PORT  CHIP  RESULT  TIME".
std::string SummaryRow(const ProcessResult& run, const std::string& port) {
  for (const auto& line : Lines(run.out))
    if (line.rfind(port + " ", 0) == 0 && Contains(line, " s")) return line;
  return "";
}

TEST(GangCli, TwoUnitsSucceedAndTheSummarySaysSo) {
  Line line({{}, {}});
  const ProcessResult run = line.Program();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  for (int unit = 0; unit < 2; ++unit) {
    EXPECT_TRUE(Contains(SummaryRow(run, line.Port(unit)), "CY8C27243  Program succesfull"))
        << run.out;
    EXPECT_EQ(line.units[unit]->Flash(), line.units[0]->Flash());
  }
  EXPECT_TRUE(Contains(run.out, "2 units: 2 succeeded, 0 failed")) << run.out;
  // Each unit's steps are status, on stderr; stdout holds only the results.
  EXPECT_FALSE(Contains(run.out, "Operation:")) << run.out;
  EXPECT_TRUE(HasStatusLine(run.err, line.Port(1), "Operation: Verify")) << run.err;
}

// Status and progress are stderr's on every path; stdout carries the results and the summary
// alone, whether one unit keeps a log, a gang runs loud or quiet, or a line runs --auto.
TEST(GangCli, NoStatusLineReachesStdoutOnAnyPath) {
  struct Case {
    const char* name;
    int units;
    std::vector<std::string> global;  // before the command
    std::vector<std::string> extra;   // after program FILE
    const char* summary;              // what stdout ends with
    bool statusOnStderr;
  };
  const std::vector<Case> cases = {
      {"one unit with --log", 1, {}, {"--log", "production.csv"}, "1 unit: 1 succeeded, 0 failed", true},
      {"two units", 2, {}, {}, "2 units: 2 succeeded, 0 failed", true},
      {"two units with -q", 2, {"-q"}, {}, "2 units: 2 succeeded, 0 failed", false},
      {"two units with --auto", 2, {}, {"--auto", "--count", "2"}, "2 passed, 0 failed", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Line line(std::vector<std::vector<Fault>>(static_cast<std::size_t>(c.units)));
    std::vector<std::string> args = c.global;
    for (int unit = 0; unit < c.units; ++unit) args.insert(args.end(), {"--port", line.Port(unit)});
    args.insert(args.end(), {"--baud", "115200", "program", line.ImagePath()});
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    testing::ProcessOptions options;
    options.workingDirectory = line.dir.Path().string();
    const ProcessResult run = testing::RunProcess(QUORVEL_CLI_PATH, args, options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(Contains(run.out, "Operation:")) << run.out;
    EXPECT_TRUE(Contains(run.out, c.summary)) << run.out;
    if (c.statusOnStderr) {
      EXPECT_TRUE(HasStatusLine(run.err, line.Port(0), "Operation: Verify")) << run.err;
    }
  }
}

TEST(GangCli, OneOfThreeFaultedMidWriteFailsAlone) {
  Line line({{}, {Fault{'x', 100, FaultKind::NoReply}}, {}});
  const ProcessResult run = line.Program();
  EXPECT_EQ(run.exitCode, 3) << run.out << run.err;  // no answer: the link's status
  EXPECT_TRUE(Contains(SummaryRow(run, line.Port(0)), "Program succesfull"));
  EXPECT_TRUE(Contains(SummaryRow(run, line.Port(1)), "Error communication"));
  EXPECT_TRUE(Contains(SummaryRow(run, line.Port(2)), "Program succesfull"));
  EXPECT_TRUE(Contains(run.out, "3 units: 2 succeeded, 1 failed"));
  EXPECT_TRUE(Contains(run.err, "1 of 3 units failed"));
  // The unit's own lines never claim success.
  for (const auto& l : Lines(run.out)) {
    if (l.rfind(line.Port(1) + ":", 0) == 0) {
      EXPECT_FALSE(Contains(l, "succesfull")) << l;
    }
  }
  EXPECT_EQ(line.units[0]->Flash(), line.units[2]->Flash());
}

TEST(GangCli, TheFirstFailedUnitDecidesTheExitStatus) {
  // A refused write is the chip's fault (1); a silent unit later in the row does not override it.
  Line line({{Fault{'x', 3, FaultKind::WrongReply}}, {Fault{'c', {}, FaultKind::NoReply}}});
  const ProcessResult run = line.Program();
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_TRUE(Contains(SummaryRow(run, line.Port(0)), "Could not write"));
  EXPECT_TRUE(Contains(SummaryRow(run, line.Port(1)), "Error communication"));
}

TEST(GangCli, TheSamePortTwiceIsAUsageError) {
  Line line(std::vector<std::vector<Fault>>(1));
  testing::ProcessOptions options;
  options.workingDirectory = line.dir.Path().string();
  const ProcessResult run = testing::RunProcess(
      QUORVEL_CLI_PATH,
      {"--port", line.Port(0), "--port", line.Port(0), "program", line.ImagePath()}, options);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(Contains(run.err, "given twice")) << run.err;
  EXPECT_TRUE(line.units[0]->ReceivedBytes().empty());
}

TEST(GangCli, SimulatedUnitsAreNotHeldToTheEightComNames) {
  // Twelve units, named SIMn in any letter case; each keeps its chip under its own name.
  Line line({});
  std::vector<std::string> args{"--simulate"};
  for (int unit = 1; unit <= 12; ++unit) {
    args.push_back("--port");
    args.push_back((unit % 2 ? "SIM" : "sim") + std::to_string(unit));
  }
  args.insert(args.end(), {"--baud", "115200", "program", line.ImagePath()});
  testing::ProcessOptions options;
  options.workingDirectory = line.dir.Path().string();
  const ProcessResult run = testing::RunProcess(QUORVEL_CLI_PATH, args, options);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  for (int unit = 1; unit <= 12; ++unit) {
    const std::string port = "SIM" + std::to_string(unit);
    EXPECT_TRUE(Contains(SummaryRow(run, port), "CY8C27243  Program succesfull")) << run.out;
    EXPECT_TRUE(std::filesystem::exists(
        line.dir.File("quorvel/simulated-" + port + "-CY8C27243.chip")))
        << port;
  }
  EXPECT_TRUE(Contains(run.out, "12 units: 12 succeeded, 0 failed")) << run.out;
}

TEST(GangCli, SimulatedUnitNamesNeedSimulateAndTheSameNameTwiceIsRefused) {
  Line line({});
  testing::ProcessOptions options;
  options.workingDirectory = line.dir.Path().string();
  const struct {
    std::vector<std::string> ports;
    std::vector<std::string> extra;
    const char* says;
  } cases[] = {
      {{"SIM1", "SIM2"}, {}, "SIM1 names a simulated unit: it needs --simulate"},
      {{"SIM1", "sim1"}, {"--simulate"}, "--port SIM1 is given twice"},
      {{"SIM1", "/dev/null"}, {"--simulate"}, "cannot replace the device /dev/null"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.extra;
    for (const auto& port : c.ports) args.insert(args.end(), {"--port", port});
    args.insert(args.end(), {"program", line.ImagePath()});
    const ProcessResult run = testing::RunProcess(QUORVEL_CLI_PATH, args, options);
    EXPECT_EQ(run.exitCode, 2) << c.says;
    EXPECT_TRUE(Contains(run.err, c.says)) << run.err;
  }
}

// A log that cannot be written is found before any unit is touched, not after all of them
// were programmed and their record lost.
TEST(GangCli, ALogThatCannotBeWrittenStopsTheRunBeforeItStarts) {
  Line line({{}, {}});
  std::filesystem::create_directory(line.dir.Path() / "folder.csv");
  for (const std::string& log : {line.dir.File("missing/production.csv"),
                                 line.dir.File("folder.csv")}) {
    const ProcessResult run = line.Program({"--log", log});
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    EXPECT_TRUE(Contains(run.err, "Could not write the log " + log)) << run.err;
    for (const auto& unit : line.units) EXPECT_TRUE(unit->ReceivedCommands().empty());
  }
}

TEST(GangCli, LogAppendsOneRowPerUnitAndRun) {
  Line line({{}, {Fault{'x', 100, FaultKind::NoReply, 0}}});  // silent in both runs
  const std::string log = line.dir.File("production.csv");
  line.Program({"--log", log});
  line.Program({"--log", log});
  std::ifstream file(log);
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const auto rows = Lines(text);
  ASSERT_EQ(rows.size(), 5u) << text;  // one header, two units, two runs
  EXPECT_EQ(rows[0], "time,port,chip,file,file checksum,chip checksum,result");
  const std::string checksum = "2cc2";
  for (int run = 0; run < 2; ++run) {
    const std::string& good = rows[1 + run * 2];
    const std::string& bad = rows[2 + run * 2];
    EXPECT_TRUE(Contains(good, "," + line.Port(0) + ",CY8C27243," + line.ImagePath() + "," +
                                   checksum + "," + checksum + ",Program succesfull"))
        << good;
    // The silent unit never reached the checksum step: that field stays empty.
    EXPECT_TRUE(Contains(bad, "," + line.Port(1) + ",CY8C27243," + line.ImagePath() + "," +
                                  checksum + ",,Error communication"))
        << bad;
  }
}

TEST(GangCli, JsonGivesOneObjectPerLineAndAResultPerUnit) {
  Line line({{}, {Fault{'x', 100, FaultKind::NoReply}}});
  const ProcessResult run = line.Program({"--json"});
  EXPECT_EQ(run.exitCode, 3);
  int progress = 0;
  std::vector<nlohmann::json> results;
  nlohmann::json summary;
  for (const auto& l : Lines(run.out)) {
    const auto event = nlohmann::json::parse(l);  // throws, and fails the test, on a bad line
    if (event["event"] == "progress") ++progress;
    if (event["event"] == "result") results.push_back(event);
    if (event["event"] == "summary") summary = event;
  }
  EXPECT_GT(progress, 256);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0]["port"], line.Port(0));
  EXPECT_EQ(results[0]["succeeded"], true);
  EXPECT_EQ(results[0]["chip_checksum"], "2cc2");
  EXPECT_EQ(results[1]["result"], "Error communication");
  EXPECT_TRUE(results[1]["chip_checksum"].is_null());
  EXPECT_EQ(summary["failed"], 1);
  EXPECT_EQ(summary["exit_status"], 3);
}

}  // namespace
}  // namespace quorvel
