#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "example_image.h"
#include "records_journal.h"
#include "records_schema.h"
#include "records_store.h"
#include "sim_server.h"
#include "subprocess.h"
#include "temp_dir.h"
#include "text_files.h"
#include "xml_characters.h"

namespace quorvel {
namespace {

using quorvel::testing::Contains;

using production::ChipResultState;

// A folder of the test's own as the settings folder, and the example image in it.
struct Station {
  Station() {
    image = dir.File("fan-control.hex");
    std::ofstream(image, std::ios::binary) << examples::BuildExampleHex(examples::ExampleImages().back());
  }
  testing::ProcessResult Cli(std::vector<std::string> args, std::map<std::string, std::string> environment = {},
                             std::chrono::seconds timeout = std::chrono::seconds(120)) {
    testing::ProcessOptions options;
    options.environment = std::move(environment);
    options.environment["XDG_CONFIG_HOME"] = dir.File("config");
    options.environment["XDG_CACHE_HOME"] = dir.File("cache");  // the simulated chips
    options.timeout = timeout;
    return testing::RunProcess(QUORVEL_CLI_PATH, args, options);
  }
  std::string SettingsFile(const std::string& name) const { return dir.File("config/quorvel/" + name); }
  std::vector<production::ChipRecord> Records(const std::string& name = "production.db") {
    return production::OpenRecordsStore(SettingsFile(name))->ChipRecords({});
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

// Records the user did not name are opened beside the unit's exchanges; when they cannot be,
// a plain program and a gang go on and say so, where records the user named stop the run
// before it starts (below).
TEST(ProgramRecords, ARecordsFileThatIsALinkIsRefusedBeforeTheChipIsTouched) {
  Station station;
  sim::SimServer unit;
  const std::string elsewhere = station.dir.File("elsewhere.db");
  std::ofstream(elsewhere) << "";
  const std::string link = station.dir.File("records.db");
  std::filesystem::create_symlink(elsewhere, link);
  const auto run = station.Cli({"--port", unit.DevicePath(), "program", station.image, "--db", link});
  EXPECT_EQ(run.exitCode, 4) << "a records failure";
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
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_TRUE(Contains(run.err, "version 7, newer than this Quorvel knows (version " +
                                    std::to_string(production::kRecordsVersion) + ")"))
      << run.err;
  EXPECT_TRUE(unit.ReceivedBytes().empty());
}

// A result in the journal edited by hand (passed to failed) is refused, never applied: the next
// run stops with a records failure naming the line, the journal stays as it was, and the
// report says that the next run refuses, not that it writes the results in.
TEST(ProgramRecords, AJournalLineChangedSinceItWasWrittenIsKeptNamedAndHoldsTheNextRunUp) {
  Station station;
  sim::SimServer unit;
  const std::string db = station.dir.File("records.db");
  ASSERT_EQ(station.Cli({"--port", unit.DevicePath(), "program", station.image, "--db", db}).exitCode, 0);
  ::setenv("XDG_CONFIG_HOME", station.dir.File("config").c_str(), 1);
  const std::string journal = production::RecordsJournal::PathFor(db).string();
  ::unsetenv("XDG_CONFIG_HOME");
  production::ChipResult result = production::OpenRecordsStore(db)->ChipRecords({}).at(0).result;
  result.port = "COM2";
  std::filesystem::create_directories(station.SettingsFile(""));
  std::filesystem::permissions(station.SettingsFile(""), std::filesystem::perms::owner_all);
  production::RecordsJournal(journal).Append({1, result});
  std::string text = testing::FileContents(journal);
  text.replace(text.find("\tpassed\t"), 8, "\tfailed\t");
  std::ofstream(journal, std::ios::trunc | std::ios::binary) << text;

  const auto run = station.Cli({"--port", unit.DevicePath(), "program", station.image, "--db", db});
  EXPECT_EQ(run.exitCode, 4) << run.err;
  EXPECT_TRUE(Contains(run.err, "Could not record the run: the journal " + journal +
                                    ": line 1 cannot be read: its checksum does not match: it was changed after it "
                                    "was written; the journal is kept as it is"))
      << run.err;
  EXPECT_EQ(testing::FileContents(journal), text);
  EXPECT_EQ(production::OpenRecordsStore(db)->ChipRecords({}).size(), 1u) << "nothing of the journal went in";

  const auto report = station.Cli({"report", "--db", db});
  EXPECT_EQ(report.exitCode, 0) << report.err;
  EXPECT_TRUE(Contains(report.err, "The journal " + journal + " holds no result: line 1 cannot be read: its "
                                   "checksum does not match: it was changed after it was written; the next run or "
                                   "station on these records refuses to begin until that line is taken out of the "
                                   "journal"))
      << report.err;
}

// A disk that fails the records file's own writes once the run is over: the checkpoint that
// folds the WAL into the file as the records close. The run is a records failure in every
// face, its JSON summary says so too, and every chip it programmed stays in the records.
TEST(ProgramRecords, AClosingCheckpointTheDiskFailsIsARecordsFailureAndKeepsEveryChip) {
  struct Face {
    std::string name;
    int units;
    bool json;
  };
  for (const Face& face : {Face{"one unit", 1, false}, Face{"a gang, as JSON", 2, true}}) {
    SCOPED_TRACE(face.name);
    Station station;
    const std::string db = station.dir.File("records.db");
    production::OpenRecordsStore(db)->Close();  // in WAL mode, before the disk fails
    std::vector<std::unique_ptr<sim::SimServer>> units;
    std::vector<std::string> args;
    for (int i = 0; i < face.units; ++i) {
      units.push_back(std::make_unique<sim::SimServer>());
      args.insert(args.end(), {"--port", units.back()->DevicePath()});
    }
    args.insert(args.end(), {"program", station.image, "--db", db});
    if (face.json) args.push_back("--json");

    // Under AddressSanitizer the preloaded disk comes before its runtime, which it then allows.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asanOptions = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") +
                                    "verify_asan_link_order=0";
    const auto run = station.Cli(args, {{"LD_PRELOAD", QUORVEL_FAILING_DISK_PATH}, {"ASAN_OPTIONS", asanOptions}});
    EXPECT_EQ(run.exitCode, 4) << run.err;
    EXPECT_TRUE(Contains(run.err, "Could not close the records: " + db +
                                      ": disk I/O error; the results recorded are kept in them, but check the disk"))
        << run.err;
    if (face.json) {
      const std::string last = run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1);
      const auto summary = nlohmann::json::parse(last);
      EXPECT_EQ(summary["event"], "summary");
      EXPECT_EQ(summary["exit_status"], 4);
    }
    const auto records = production::OpenRecordsStore(db)->ChipRecords({});
    ASSERT_EQ(records.size(), units.size());
    for (const auto& record : records) EXPECT_EQ(record.result.state, ChipResultState::Passed);
  }
}

TEST(ProgramRecords, APasswordInTheDatabaseAddressIsNeverShown) {
  Station station;
  sim::SimServer unit;
  const auto run = station.Cli({"--port", unit.DevicePath(), "program", station.image, "--db",
                                "postgresql://line:s3cret@127.0.0.1:1/records?connect_timeout=2"});
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_TRUE(Contains(run.err, "postgresql://line@127.0.0.1:1/records")) << run.err;
  EXPECT_FALSE(Contains(run.err + run.out, "s3cret"));
  EXPECT_TRUE(unit.ReceivedBytes().empty());
}

// However the address is spelt, and whether libpq can read it or not, the password is shown
// nowhere and no file is named after it: the address names a server, never an SQLite file.
TEST(ProgramRecords, APasswordInAnySpellingOfTheAddressIsNeverShownNorMadeAFileName) {
  const struct {
    std::string address;
    std::string shown;
  } cases[] = {
      {"host=127.0.0.1 port=1 user=line password=s3cret dbname=records connect_timeout=2",
       "postgresql://line@127.0.0.1:1/records?connect_timeout=2"},
      {"POSTGRESQL://line:s3cret@127.0.0.1:1/records", "postgresql://line@127.0.0.1:1/records"},
      {"host=127.0.0.1 password s3cret", "the PostgreSQL settings given: libpq cannot read them"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    Station station;
    sim::SimServer unit;
    testing::ProcessOptions options;
    options.workingDirectory = station.dir.Path().string();
    options.environment["XDG_CONFIG_HOME"] = station.dir.File("config");
    const auto run = testing::RunProcess(
        QUORVEL_CLI_PATH, {"--port", unit.DevicePath(), "program", station.image, "--db", c.address}, options);
    EXPECT_EQ(run.exitCode, 4) << run.err;
    EXPECT_TRUE(Contains(run.err, c.shown)) << run.err;
    EXPECT_FALSE(Contains(run.err + run.out, "s3cret")) << run.err;
    EXPECT_TRUE(unit.ReceivedBytes().empty());
    for (const auto& entry : std::filesystem::recursive_directory_iterator(station.dir.Path()))
      EXPECT_FALSE(Contains(entry.path().string(), "s3cret")) << entry.path();
  }
}

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Simulated units are no part of the line: every face of a --simulate program records into
// simulation.db, apart from the production records and their serial numbers, unless --db
// names other records.
TEST(ProgramRecords, SimulatedRunsAreRecordedApartFromProduction) {
  Station station;
  const std::vector<std::vector<std::string>> faces = {
      {"--simulate", "program", station.image},
      {"--simulate", "--port", "SIM1", "--port", "SIM2", "program", station.image},
      {"--simulate", "--port", "SIM1", "--port", "SIM2", "program", station.image, "--auto",
       "--count", "2", "--serial-at", "0x3ffc", "--serial-start", "7"},
  };
  for (const auto& args : faces) {
    const auto run = station.Cli(args);
    ASSERT_EQ(run.exitCode, 0) << args.back() << ": " << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists(station.SettingsFile("production.db")));
  const auto simulated = station.Records("simulation.db");
  ASSERT_EQ(simulated.size(), 5u);
  std::set<std::int64_t> numbers;
  for (const auto& record : simulated) {
    EXPECT_EQ(record.result.state, ChipResultState::Passed) << record.result.port;
    if (record.result.serial) numbers.insert(*record.result.serial);
  }
  EXPECT_EQ(numbers, (std::set<std::int64_t>{7, 8}));

  // With production records there, a simulation leaves them byte for byte as they were.
  sim::SimServer unit;
  ASSERT_EQ(station.Cli({"--port", unit.DevicePath(), "program", station.image}).exitCode, 0);
  const std::string production = Contents(station.SettingsFile("production.db"));
  ASSERT_FALSE(production.empty());
  ASSERT_EQ(station.Cli(faces.back()).exitCode, 0);
  EXPECT_EQ(Contents(station.SettingsFile("production.db")), production);
  EXPECT_FALSE(std::filesystem::exists(station.SettingsFile("production.db-wal")));
  EXPECT_EQ(station.Records("simulation.db").size(), 7u);

  // Records named with --db take a simulation's results instead.
  const std::string named = station.dir.File("trial.db");
  ASSERT_EQ(station.Cli({"--simulate", "program", station.image, "--db", named}).exitCode, 0);
  EXPECT_EQ(production::OpenRecordsStore(named)->ChipRecords({}).size(), 1u);
  EXPECT_EQ(station.Records("simulation.db").size(), 7u);
  EXPECT_EQ(Contents(station.SettingsFile("production.db")), production);

  // report --simulate reads where the simulated runs went; report alone, the production records.
  const auto simulatedReport = station.Cli({"--simulate", "report"});
  ASSERT_EQ(simulatedReport.exitCode, 0) << simulatedReport.err;
  EXPECT_NE(simulatedReport.out.find("Chips: 7 (7 passed"), std::string::npos) << simulatedReport.out;
  const auto productionReport = station.Cli({"report"});
  ASSERT_EQ(productionReport.exitCode, 0) << productionReport.err;
  EXPECT_NE(productionReport.out.find("Chips: 1 (1 passed"), std::string::npos) << productionReport.out;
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
  const std::string other = station.dir.File("other.hex");
  std::ofstream(other) << ":00000001FF\r\n";
  EXPECT_TRUE(Contains(station.Cli({"report", "--file", other}).out, "Chips: 0"));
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

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> FolderListing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Read as the file stands, so that the look itself makes nothing beside it.
std::string Pragma(const std::string& db, const std::string& pragma) {
  sqlite3* raw = nullptr;
  EXPECT_EQ(sqlite3_open_v2(("file:" + db + "?immutable=1").c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr),
            SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  std::string value;
  if (sqlite3_prepare_v2(raw, ("PRAGMA " + pragma).c_str(), -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW)
    value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
  sqlite3_finalize(statement);
  sqlite3_close(raw);
  return value;
}

void Exec(const std::string& db, const std::string& sql) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
  sqlite3_close(raw);
}

// Someone sets the records' counter back behind the chips recorded: the line hands out no
// number a chip already has, and does not wait for records that answer. It stops at once with
// a records failure that says what happened, and nothing is recorded twice.
TEST(ProgramRecords, ACounterSetBackBehindTheRecordedChipsStopsTheLineAsARecordsFailure) {
  Station station;
  const std::string db = station.dir.File("records.db");
  const auto line = [&] {
    sim::SimServer unit;  // a chip in its socket
    return station.Cli({"--port", unit.DevicePath(), "--baud", "115200", "program", station.image, "--auto",
                        "--count", "1", "--serial-at", "0x3ffc", "--serial-start", "500", "--db", db},
                       {}, std::chrono::seconds(30));
  };
  const auto first = line();
  ASSERT_EQ(first.exitCode, 0) << first.err;
  Exec(db, "UPDATE serial_sequences SET next = 500 WHERE name = 'default'");
  const auto again = line();
  EXPECT_FALSE(again.timedOut) << "the line waited for records that answered";
  EXPECT_EQ(again.exitCode, 4) << again.err;
  EXPECT_TRUE(Contains(again.err, "The run stopped: serial numbers of sequence default: the records' counter "
                                  "stands at 500, behind the numbers already recorded for chips (up to 500)"))
      << again.err;
  EXPECT_FALSE(Contains(again.out + again.err, "records offline")) << again.out << again.err;
  const auto records = production::OpenRecordsStore(db)->ChipRecords({});
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].result.serial, 500);
  EXPECT_EQ(records[0].result.state, ChipResultState::Passed);
}

// A report only reads: whatever records it is given (kept in WAL mode, in rollback mode, of
// the first version), every way it prints them leaves the file byte for byte as it was, and
// nothing beside it.
TEST(Report, LeavesTheRecordsByteForByteAsTheyWere) {
  Station station;
  sim::SimServer unit;
  const std::string wal = station.dir.File("wal/records.db");
  const std::string rollback = station.dir.File("rollback/records.db");
  const std::string first = station.dir.File("first/records.db");
  for (const std::string& db : {wal, rollback, first}) std::filesystem::create_directory(std::filesystem::path(db).parent_path());
  ASSERT_EQ(station.Cli({"--port", unit.DevicePath(), "program", station.image, "--db", wal}).exitCode, 0);
  ASSERT_EQ(station.Cli({"--port", unit.DevicePath(), "program", station.image, "--db", rollback}).exitCode, 0);
  Exec(rollback, "PRAGMA journal_mode = DELETE");
  std::filesystem::copy_file(std::string(QUORVEL_RECORDS_FIXTURES) + "/records-v1.db", first);
  for (const std::string& db : {wal, rollback, first}) {
    const std::string before = Bytes(db);
    const auto listing = FolderListing(std::filesystem::path(db).parent_path());
    const std::string mode = Pragma(db, "journal_mode");
    for (const std::vector<std::string>& how : {std::vector<std::string>{}, {"--json"}, {"--csv"}}) {
      std::vector<std::string> args = {"report", "--db", db};
      args.insert(args.end(), how.begin(), how.end());
      const auto report = station.Cli(args);
      EXPECT_EQ(report.exitCode, 0) << db << ": " << report.err;
      EXPECT_TRUE(Bytes(db) == before) << db << " changed by report " << (how.empty() ? "" : how[0]);
      EXPECT_EQ(FolderListing(std::filesystem::path(db).parent_path()), listing) << db;
    }
    EXPECT_EQ(Pragma(db, "journal_mode"), mode) << db;
  }
  EXPECT_EQ(Pragma(first, "user_version"), "0") << "the first version's records are read, not upgraded";
}

// Records in WAL mode copied with their -wal but without the -shm a writer keeps: the report
// reads what the -wal holds too, and makes nothing beside the copy nor changes it.
TEST(Report, ReadsWalRecordsCopiedWithoutTheirShm) {
  Station station;
  sim::SimServer unit;
  const std::string db = station.dir.File("records.db");
  ASSERT_EQ(station.Cli({"--port", unit.DevicePath(), "program", station.image, "--db", db}).exitCode, 0);
  const std::string copy = station.dir.File("copy/records.db");
  std::filesystem::create_directory(std::filesystem::path(copy).parent_path());
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &writer), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer,
                         "INSERT INTO chips (run_id, time, port, chip, state, kind, message, seconds) "
                         "SELECT run_id, time, 'COM9', chip, state, kind, message, seconds FROM chips",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // Copied while the writer has it open: the second chip is in the -wal alone.
  std::filesystem::copy_file(db, copy);
  std::filesystem::copy_file(db + "-wal", copy + "-wal");
  sqlite3_close(writer);
  const std::string before = Bytes(copy), walBefore = Bytes(copy + "-wal");
  const auto listing = FolderListing(std::filesystem::path(copy).parent_path());

  const auto report = station.Cli({"report", "--db", copy});
  EXPECT_EQ(report.exitCode, 0) << report.err;
  EXPECT_TRUE(Contains(report.out, "Chips: 2 (2 passed")) << report.out;
  EXPECT_TRUE(Contains(report.out, "COM9")) << report.out;
  EXPECT_TRUE(Bytes(copy) == before);
  EXPECT_TRUE(Bytes(copy + "-wal") == walBefore);
  EXPECT_EQ(FolderListing(std::filesystem::path(copy).parent_path()), listing);

  // Nor does it need to: another user who may only read the copy and its folder reads it too.
  if (::geteuid() != 0) return;
  const std::string folder = std::filesystem::path(copy).parent_path().string();
  ASSERT_EQ(::chmod(station.dir.Path().c_str(), 0755), 0);
  for (const std::string& file : {copy, copy + "-wal"}) ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  const auto nobody = testing::RunProcess(
      "/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", QUORVEL_CLI_PATH, "report", "--db", copy});
  ::chmod(folder.c_str(), 0755);
  EXPECT_EQ(nobody.exitCode, 0) << nobody.err;
  EXPECT_TRUE(Contains(nobody.out, "Chips: 2 (2 passed")) << nobody.out;
}

// Another user may read the records and their folder, and nothing more: the report works.
TEST(Report, WorksForAUserWhoMayOnlyReadTheFileAndItsFolder) {
  Station station;
  sim::SimServer unit;
  const std::string folder = station.dir.File("records");
  std::filesystem::create_directory(folder);
  const std::string db = folder + "/records.db";
  ASSERT_EQ(station.Cli({"--port", unit.DevicePath(), "program", station.image, "--db", db}).exitCode, 0);
  ASSERT_EQ(::chmod(station.dir.Path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(db.c_str(), 0444), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  // Root may write anywhere; the report then runs as nobody.
  std::vector<std::string> args = {"report", "--db", db};
  std::string program = QUORVEL_CLI_PATH;
  if (::geteuid() == 0) {
    args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", program});
    program = "/usr/bin/setpriv";
  }
  const auto report = testing::RunProcess(program, args);
  ::chmod(folder.c_str(), 0755);
  EXPECT_EQ(report.exitCode, 0) << report.err;
  EXPECT_TRUE(Contains(report.out, "Chips: 1 (1 passed, 0 failed")) << report.out;
}

// Records in rollback mode in a folder the user may not write (no journal can be made beside
// them, nor the switch to WAL) are a records failure before the unit is touched, and are left
// as they were: a line never programs a chip on records it cannot write.
TEST(ProgramRecords, RecordsInAFolderTheUserMayNotWriteAreRefusedBeforeTheChipIsTouched) {
  if (::geteuid() != 0) GTEST_SKIP() << "runs the program as another user, which takes root";
  Station station;
  sim::SimServer unit;
  const std::string folder = station.dir.File("records");
  std::filesystem::create_directory(folder);
  const std::string db = folder + "/records.db";
  ASSERT_EQ(station.Cli({"--port", unit.DevicePath(), "program", station.image, "--db", db}).exitCode, 0);
  Exec(db, "PRAGMA journal_mode = DELETE");
  unit.ClearReceived();
  const std::string home = station.dir.File("nobody");  // nobody's own settings folder
  std::filesystem::create_directory(home);
  ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(station.dir.Path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(db.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  ASSERT_EQ(::chmod(unit.DevicePath().c_str(), 0666), 0);
  testing::ProcessOptions options;
  options.environment["XDG_CONFIG_HOME"] = home;
  options.environment["XDG_CACHE_HOME"] = home;
  const auto run = testing::RunProcess("/usr/bin/setpriv",
                                       {"--reuid=65534", "--regid=65534", "--clear-groups", QUORVEL_CLI_PATH, "--port",
                                        unit.DevicePath(), "program", station.image, "--db", db},
                                       options);
  ::chmod(folder.c_str(), 0755);
  EXPECT_EQ(run.exitCode, 4) << run.err;
  EXPECT_TRUE(Contains(run.err, "Could not open the records: " + db)) << run.err;
  EXPECT_TRUE(unit.ReceivedBytes().empty());
  EXPECT_EQ(Pragma(db, "journal_mode"), "delete");
}

// A line writing its records does not hold a report up: it reads what is committed.
TEST(Report, DoesNotWaitBehindAWriter) {
  Station station;
  sim::SimServer unit;
  const std::string db = station.dir.File("records.db");
  ASSERT_EQ(station.Cli({"--port", unit.DevicePath(), "program", station.image, "--db", db}).exitCode, 0);
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &writer), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE; INSERT INTO chips (run_id, time, port, chip, state, kind, "
                                 "message, seconds) VALUES (1, 't', 'p', '', 'failed', 'chip', 'm', 0)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  const auto report = station.Cli({"report", "--db", db});
  sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(writer);
  EXPECT_EQ(report.exitCode, 0) << report.err;
  EXPECT_TRUE(Contains(report.out, "Chips: 1 (1 passed, 0 failed")) << report.out;
}

// What is not Quorvel's records is said to be so, and left alone.
TEST(Report, AFileThatIsNotQuorvelRecordsIsAnError) {
  Station station;
  const std::string text = station.dir.File("notes.txt");
  std::ofstream(text) << "not a database at all, and long enough to look like one may be.\n";
  const std::string empty = station.dir.File("empty.db");
  std::ofstream{empty};
  const std::string other = station.dir.File("other.db");
  Exec(other, "CREATE TABLE contacts (name TEXT)");
  for (const std::string& file : {text, empty, other}) {
    const std::string before = Bytes(file);
    const auto report = station.Cli({"report", "--db", file});
    EXPECT_EQ(report.exitCode, 2) << file;
    EXPECT_TRUE(Contains(report.err, file + ": is not a Quorvel records file")) << report.err;
    EXPECT_TRUE(Bytes(file) == before) << file;
  }
}

// The report's pictures for a line manager without a display: one SVG file each.
TEST(Report, PlotWritesThePicturesAsSvgFiles) {
  Station station;
  sim::SimServer good, refusing({.faults = {{'x', 7, sim::FaultKind::WrongReply, 0}}});
  station.Cli({"--port", good.DevicePath(), "--port", refusing.DevicePath(), "program", station.image});
  const std::string folder = station.dir.File("pictures");
  const auto report = station.Cli({"report", "--plot", folder});
  ASSERT_EQ(report.exitCode, 0) << report.err;
  EXPECT_TRUE(Contains(report.out, "Chips: 2")) << "the text as ever";
  for (const char* name : {"yield-per-hour", "yield-per-unit", "failures-by-message", "time-per-chip"}) {
    const std::string file = folder + "/" + name + ".svg";
    std::ifstream in(file);
    const std::string svg{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u) << file;
    EXPECT_TRUE(Contains(report.err, "Wrote " + file)) << report.err;
  }
  EXPECT_TRUE(Contains(quorvel::testing::FileContents(folder + "/failures-by-message.svg"), "Could not write"));
  // A folder that cannot be made is an error of the file kind.
  std::ofstream(station.dir.File("plain")) << "x";
  EXPECT_EQ(station.Cli({"report", "--plot", station.dir.File("plain")}).exitCode, 2);
}

// Records of a file whose name holds whatever a file name may: an escape sequence, a line
// break, bytes that are not UTF-8, a formula.
std::string RecordsOfStrangeNames(Station& station, const std::vector<std::string>& names) {
  const std::string db = station.dir.File("strange.db");
  auto store = production::OpenRecordsStore(db);
  for (const std::string& name : names) {
    production::RunInfo info;
    info.filePath = name;
    production::ChipResult result;
    result.time = "2026-12-22T06:00:00Z";
    result.port = "SIM1";
    result.state = ChipResultState::Failed;
    result.message = "Could not open " + name;
    store->RecordResult(store->BeginRun(info), result);
  }
  return db;
}

TEST(Report, NamesFromTheRecordsAreEscapedInTextAndJson) {
  Station station;
  const std::string db = RecordsOfStrangeNames(station, {"/line/\x1b[31mred\nline.hex", "/line/\xff\xfe.hex"});
  const auto text = station.Cli({"report", "--db", db});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_TRUE(Contains(text.out, "  /line/\\x1b[31mred\\x0aline.hex: 0 passed, 1 failed")) << text.out;
  EXPECT_TRUE(Contains(text.out, "  /line/\\xff\\xfe.hex: 0 passed, 1 failed")) << text.out;
  EXPECT_TRUE(Contains(text.out, "1 x Could not open /line/\\xff\\xfe.hex (chip)")) << text.out;
  EXPECT_FALSE(Contains(text.out, "\x1b")) << text.out;

  const auto json = station.Cli({"report", "--json", "--db", db});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const auto parsed = nlohmann::json::parse(json.out);
  EXPECT_EQ(parsed["by_file"][0]["name"], "/line/\\x1b[31mred\\x0aline.hex");
  EXPECT_EQ(parsed["by_file"][1]["name"], "/line/\\xff\\xfe.hex");
}

TEST(Report, NamesFromTheRecordsAreEscapedInThePicturesAsInTheText) {
  Station station;
  const std::string db = RecordsOfStrangeNames(station, {"/line/\x1b[31mred\nline.hex", "/line/\xff\xfe.hex"});
  const std::string folder = station.dir.File("pictures");
  const auto report = station.Cli({"report", "--db", db, "--plot", folder});
  ASSERT_EQ(report.exitCode, 0) << report.err;
  for (const char* name : {"yield-per-hour", "yield-per-unit", "failures-by-message", "time-per-chip"}) {
    const std::string svg = quorvel::testing::FileContents(folder + "/" + name + ".svg");
    ASSERT_FALSE(svg.empty()) << name;
    const std::size_t refused = quorvel::testing::FirstByteXmlRefuses(svg);
    EXPECT_EQ(refused, std::string::npos) << name << ": " << svg.substr(refused == std::string::npos ? 0 : refused, 40);
  }
  const std::string failures = quorvel::testing::FileContents(folder + "/failures-by-message.svg");
  EXPECT_TRUE(Contains(failures, "Could not open /line/\\x1b[31mred\\x0aline.hex")) << failures;
  EXPECT_TRUE(Contains(failures, "Could not open /line/\\xff\\xfe.hex")) << failures;
}

TEST(Report, CsvFieldsThatLookLikeFormulasAreText) {
  Station station;
  const std::string db = RecordsOfStrangeNames(station, {"=1+1.hex", "@SUM(A1).hex"});
  const auto csv = station.Cli({"report", "--csv", "--db", db});
  ASSERT_EQ(csv.exitCode, 0) << csv.err;
  EXPECT_TRUE(Contains(csv.out, ",\"'=1+1.hex\",")) << csv.out;
  EXPECT_TRUE(Contains(csv.out, ",\"'@SUM(A1).hex\",")) << csv.out;
}

// The log of a run, as a spreadsheet opens it: the file name is text, not a formula.
TEST(ProgramRecords, TheCsvLogWritesAFormulaLikeFileNameAsText) {
  Station station;
  sim::SimServer unit;
  std::filesystem::copy_file(station.image, station.dir.File("=1+1.hex"));
  testing::ProcessOptions options;
  options.environment["XDG_CONFIG_HOME"] = station.dir.File("config");
  options.workingDirectory = station.dir.Path();
  const auto run = testing::RunProcess(
      QUORVEL_CLI_PATH, {"--port", unit.DevicePath(), "program", "=1+1.hex", "--log", "log.csv"}, options);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string log = Bytes(station.dir.File("log.csv"));
  EXPECT_TRUE(Contains(log, ",\"'=1+1.hex\",")) << log;
}

TEST(Report, SinceTakesRealDatesAndFileAnExistingFile) {
  Station station;
  for (const char* since : {"2026-13-01", "2026-02-30", "2026-12-22T25:00", "2026-12-22T06"}) {
    const auto report = station.Cli({"report", "--since", since});
    EXPECT_EQ(report.exitCode, 2) << since << ": " << report.out;
    EXPECT_TRUE(Contains(report.err, "is no date")) << report.err;
  }
  EXPECT_EQ(station.Cli({"report", "--since", "2024-02-29T23:59"}).exitCode, 0);
  const auto missing = station.Cli({"report", "--file", station.dir.File("no-such.hex")});
  EXPECT_EQ(missing.exitCode, 2) << missing.out;
  EXPECT_TRUE(Contains(missing.err, "no-such.hex: no such file")) << missing.err;
}

TEST(ProgramRecords, APercentEncodedPasswordKeyIsNeverShownEither) {
  Station station;
  sim::SimServer unit;
  const auto run = station.Cli({"--port", unit.DevicePath(), "program", station.image, "--db",
                                "postgresql://line@127.0.0.1:1/records?connect_timeout=2&pass%77ord=s3cret"});
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_TRUE(Contains(run.err, "postgresql://line@127.0.0.1:1/records?connect_timeout=2")) << run.err;
  EXPECT_FALSE(Contains(run.err + run.out, "s3cret")) << run.err;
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
