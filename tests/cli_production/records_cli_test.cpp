#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "example_image.h"
#include "records_schema.h"
#include "records_store.h"
#include "sim_server.h"
#include "subprocess.h"
#include "temp_dir.h"

namespace quorvel {
namespace {

using production::ChipResultState;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A folder of the test's own as the settings folder, and the example image in it.
struct Station {
  Station() {
    image = dir.File("fan-control.hex");
    std::ofstream(image, std::ios::binary) << examples::BuildExampleHex(examples::ExampleImages().back());
  }
  testing::ProcessResult Cli(std::vector<std::string> args) {
    testing::ProcessOptions options;
    options.environment["XDG_CONFIG_HOME"] = dir.File("config");
    return testing::RunProcess(QUORVEL_CLI_PATH, args, options);
  }
  std::vector<production::ChipRecord> Records() {
    return production::OpenRecordsStore(dir.File("config") + "/quorvel/production.db")->ChipRecords({});
  }
  testing::TempDir dir;
  std::string image;
};

TEST(ProgramRecords, EveryUnitResultOfPlainAndGangRunsIsRecordedInTheSettingsFolder) {
  Station station;
  sim::SimServer one, two({.faults = {{'x', 3, sim::FaultKind::NoReply}}});
  auto single = station.Cli({"--port", one.DevicePath(), "program", station.image});
  ASSERT_EQ(single.exitCode, 0) << single.err;
  auto gang = station.Cli({"--port", one.DevicePath(), "--port", two.DevicePath(), "program", station.image});
  ASSERT_EQ(gang.exitCode, 3) << gang.err;

  const auto records = station.Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].result.port, one.DevicePath());
  EXPECT_EQ(records[0].result.chip, "CY8C27243");
  EXPECT_EQ(records[0].result.state, ChipResultState::Passed);
  EXPECT_EQ(records[0].result.kind, OutcomeKind::Success);
  EXPECT_EQ(records[0].result.message, "Program succesfull");
  EXPECT_TRUE(records[0].result.chipChecksum);
  EXPECT_FALSE(records[0].result.serial);
  EXPECT_EQ(records[0].filePath, station.image);
  EXPECT_EQ(records[0].fileSha256.size(), 64u);
  int failed = 0;
  for (std::size_t i = 1; i < records.size(); ++i) {
    if (records[i].result.state != ChipResultState::Failed) continue;
    ++failed;
    EXPECT_EQ(records[i].result.port, two.DevicePath());
    EXPECT_EQ(records[i].result.kind, OutcomeKind::Link);
    EXPECT_EQ(records[i].result.message, "Error communication");
  }
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(std::filesystem::status(station.dir.Path() / "config" / "quorvel").permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
}

TEST(ProgramRecords, ARecordsFileThatIsALinkIsRefusedBeforeTheChipIsTouched) {
  Station station;
  sim::SimServer unit;
  const std::string elsewhere = station.dir.File("elsewhere.db");
  std::ofstream(elsewhere) << "";
  const std::string link = station.dir.File("records.db");
  std::filesystem::create_symlink(elsewhere, link);
  const auto run = station.Cli({"--port", unit.DevicePath(), "program", station.image, "--db", link});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(Contains(run.err, "symbolic link")) << run.err;
  EXPECT_TRUE(unit.ReceivedBytes().empty());
  EXPECT_EQ(std::filesystem::file_size(elsewhere), 0u);
}

// Records a newer Quorvel made are not written by an older one: refused, with both versions
// named, before a byte goes to the unit.
TEST(ProgramRecords, RecordsOfANewerVersionAreRefusedBeforeTheChipIsTouched) {
  Station station;
  sim::SimServer unit;
  const std::string db = station.dir.File("records.db");
  production::OpenRecordsStore(db);
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw, "PRAGMA user_version = 7", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(raw);
  const auto run = station.Cli({"--port", unit.DevicePath(), "program", station.image, "--db", db});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(Contains(run.err, "version 7, newer than this Quorvel knows (version " +
                                    std::to_string(production::kRecordsVersion) + ")"))
      << run.err;
  EXPECT_TRUE(unit.ReceivedBytes().empty());
}

TEST(ProgramRecords, APasswordInTheDatabaseAddressIsNeverShown) {
  Station station;
  sim::SimServer unit;
  const auto run = station.Cli({"--port", unit.DevicePath(), "program", station.image, "--db",
                                "postgresql://line:s3cret@127.0.0.1:1/records?connect_timeout=2"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(Contains(run.err, "postgresql://line@127.0.0.1:1/records")) << run.err;
  EXPECT_FALSE(Contains(run.err + run.out, "s3cret"));
  EXPECT_TRUE(unit.ReceivedBytes().empty());
}

TEST(Report, YieldFailuresAndSerialsAsTextJsonAndCsv) {
  Station station;
  sim::SimServer good, refusing({.faults = {{'x', 7, sim::FaultKind::WrongReply, 0}}});
  station.Cli({"--port", good.DevicePath(), "--port", refusing.DevicePath(), "program", station.image});
  station.Cli({"--port", good.DevicePath(), "program", station.image});

  const auto text = station.Cli({"report"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_TRUE(Contains(text.out, "Chips: 3 (2 passed, 1 failed, yield 66.7 %")) << text.out;
  EXPECT_TRUE(Contains(text.out, "1 x Could not write (chip)")) << text.out;
  EXPECT_TRUE(Contains(text.out, station.image + ": 2 passed, 1 failed")) << text.out;
  EXPECT_TRUE(Contains(text.out, "Serial numbers handed out: none")) << text.out;

  const auto json = station.Cli({"report", "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const auto parsed = nlohmann::json::parse(json.out);
  EXPECT_EQ(parsed["total"]["passed"], 2);
  EXPECT_EQ(parsed["by_unit"].size(), 2u);
  EXPECT_EQ(parsed["failures"][0]["message"], "Could not write");

  const auto csv = station.Cli({"report", "--csv"});
  ASSERT_EQ(csv.exitCode, 0) << csv.err;
  std::istringstream rows(csv.out);
  int lines = 0;
  for (std::string row; std::getline(rows, row);) ++lines;
  EXPECT_EQ(lines, 4);  // the header and three chips

  EXPECT_TRUE(Contains(station.Cli({"report", "--since", "2999-01-01"}).out, "Chips: 0"));
  EXPECT_TRUE(Contains(station.Cli({"report", "--file", station.dir.File("other.hex")}).out, "Chips: 0"));
  const std::string copy = station.dir.File("copy.hex");
  std::filesystem::copy_file(station.image, copy);
  EXPECT_TRUE(Contains(station.Cli({"report", "--file", copy}).out, "Chips: 3")) << "the same contents";
  EXPECT_EQ(station.Cli({"report", "--since", "yesterday"}).exitCode, 2);
  EXPECT_EQ(station.Cli({"report", "--json", "--csv"}).exitCode, 2);
}

// A run that failed nothing has a yield of 100 % however many of its chips were stopped; the
// stopped ones are counted apart.
TEST(Report, StoppedChipsAreCountedApartFromTheYield) {
  Station station;
  {
    auto store = production::OpenRecordsStore(station.dir.File("records.db"));
    production::RunInfo info;
    info.filePath = station.image;
    const auto run = store->BeginRun(info);
    for (const ChipResultState state : {ChipResultState::Passed, ChipResultState::Stopped}) {
      production::ChipResult result;
      result.time = "2026-12-22T06:00:05Z";
      result.port = "SIM1";
      result.state = state;
      result.kind = state == ChipResultState::Passed ? OutcomeKind::Success : OutcomeKind::Link;
      result.message = state == ChipResultState::Passed ? "Program succesfull" : "Interrupted before write block 3 of 256";
      result.serial = store->TakeSerial(run, "SIM1", {"default", 7, 1, std::nullopt});
      store->RecordResult(run, result);
    }
  }
  const auto text = station.Cli({"report", "--db", station.dir.File("records.db")});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_TRUE(Contains(text.out, "Chips: 2 (1 passed, 0 failed, 1 stopped, yield 100.0 %")) << text.out;
  EXPECT_FALSE(Contains(text.out, "Failures:")) << text.out;
  EXPECT_TRUE(Contains(text.out, "  8 stopped: Interrupted before write block 3 of 256")) << text.out;
  const auto json = nlohmann::json::parse(station.Cli({"report", "--json", "--db", station.dir.File("records.db")}).out);
  EXPECT_EQ(json["total"]["stopped"], 1);
  EXPECT_EQ(json["total"]["yield"], 1.0);
}

// A report only reads: where there are no records it makes no file, and a records file it is
// given that is not there is an error, not a new empty record.
TEST(Report, NoRecordsAreMadeForAReport) {
  Station station;
  const auto none = station.Cli({"report"});
  EXPECT_EQ(none.exitCode, 0) << none.err;
  EXPECT_TRUE(Contains(none.out, "Chips: 0")) << none.out;
  EXPECT_TRUE(Contains(none.out, "(no records yet)")) << none.out;
  EXPECT_FALSE(std::filesystem::exists(station.dir.File("config") + "/quorvel/production.db"));

  const std::string typo = station.dir.File("prodution.db");
  const auto missing = station.Cli({"report", "--db", typo});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_TRUE(Contains(missing.err, typo + ": no such file")) << missing.err;
  EXPECT_FALSE(std::filesystem::exists(typo));
}

TEST(ProgramOptions, SerialAndCountOptionsNeedAuto) {
  Station station;
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{"--count", "3"}, {"--serial-at", "0x3ffc"},
        {"--auto", "--serial-format", "bcd8"}, {"--auto", "--serial-at", "0x4000"},
        {"--auto", "--serial-at", "0x10", "--serial-format", "u24"}, {"--auto", "--count", "0"},
        {"--auto", "--force"}}) {
    std::vector<std::string> args = {"--simulate", "program", station.image};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto run = station.Cli(args);
    EXPECT_EQ(run.exitCode, 2) << extra.back() << ": " << run.err;
  }
}

}  // namespace
}  // namespace quorvel
