#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <iterator>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "example_image.h"
#include "freezable_postgres.h"
#include "postgres_server.h"
#include "records_journal.h"
#include "records_store.h"
#include "serial_stamp.h"
#include "sim_server.h"
#include "subprocess.h"
#include "temp_dir.h"
#include "unit_heard.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using production::ChipResultState;

constexpr int kStampAddress = 0x3ffc;
const production::SerialStamp kStamp{kStampAddress, *production::ParseSerialFormat("u32le")};

// Simulated units with empty sockets, the 256-block example image and a records file, and
// quorvel-cli program --auto --json on them, with the test as the operator: it puts a chip in
// whenever a unit waits, and after each result reads the number off the chip and takes it out.
class AutoLine {
 public:
  explicit AutoLine(std::vector<sim::SimOptions> options) {
    image_ = dir.File("fan-control.hex");
    std::ofstream(image_, std::ios::binary) << examples::BuildExampleHex(examples::ExampleImages().back());
    for (auto& o : options) {
      o.chip = sim::Chip::None;
      units.push_back(std::make_unique<sim::SimServer>(o));
      unitOf_[units.back()->DevicePath()] = static_cast<int>(units.size()) - 1;
    }
  }

  std::vector<std::string> Args(std::vector<std::string> extra) const {
    std::vector<std::string> args;
    for (const auto& unit : units) args.insert(args.end(), {"--port", unit->DevicePath()});
    args.insert(args.end(), {"--baud", "115200", "program", image_, "--auto", "--json", "--db", Db(),
                             "--serial-at", "0x3ffc", "--serial-start", "500"});
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  // Serves the run until its summary; `onEvent` sees every event first.
  void Operate(testing::BackgroundProcess& run, const std::function<void(const json&)>& onEvent = {}) {
    for (;;) {
      const std::string line = run.ReadLine(30s);
      if (line.empty()) {
        ADD_FAILURE() << "the run went silent";
        return;
      }
      const json event = json::parse(line);
      events.push_back(event);
      if (onEvent) onEvent(event);
      const std::string kind = event["event"];
      if (kind == "summary") return;
      if (!event.contains("port")) continue;
      sim::SimServer& unit = *units[unitOf_.at(event["port"])];
      if (kind == "unit" && event["state"] == "waiting") unit.SetChip(sim::Chip::CY8C27243);
      if (kind == "result") {
        const auto flash = unit.Flash();
        stamped[event["port"]].push_back(production::ReadStamp(kStamp, flash.data(), flash.size()));
        results.push_back(event);
        unit.SetChip(sim::Chip::None);
      }
    }
  }

  std::string Db() const { return dir.File("records.db"); }

  testing::TempDir dir;
  std::vector<std::unique_ptr<sim::SimServer>> units;
  std::vector<json> events;
  std::vector<json> results;
  std::map<std::string, std::vector<std::optional<std::uint64_t>>> stamped;

 private:
  std::string image_;
  std::map<std::string, int> unitOf_;
};

TEST(AutoProgram, TwoUnitsProgramSixChipsWithSixConsecutiveNumbersReadBackFromTheChips) {
  AutoLine line({{}, {}});
  testing::BackgroundProcess run(QUORVEL_CLI_PATH, line.Args({"--count", "6"}));
  line.Operate(run);
  EXPECT_EQ(run.Wait(), 0);

  ASSERT_EQ(line.results.size(), 6u);
  std::vector<std::uint64_t> onChips;
  for (const auto& [port, numbers] : line.stamped)
    for (const auto& number : numbers) {
      ASSERT_TRUE(number) << port << ": no number at the stamp address";
      onChips.push_back(*number);
    }
  std::sort(onChips.begin(), onChips.end());
  EXPECT_EQ(onChips, (std::vector<std::uint64_t>{500, 501, 502, 503, 504, 505}));
  for (const json& result : line.results) {
    EXPECT_EQ(result["state"], "passed");
    EXPECT_EQ(result["message"], "Program succesfull");
  }
  const json& summary = line.events.back();
  EXPECT_EQ(summary["passed"], 6);
  EXPECT_EQ(summary["failed"], 0);
  EXPECT_EQ(summary["exit_status"], 0);

  const auto records = production::OpenRecordsStore(line.Db())->ChipRecords({});
  ASSERT_EQ(records.size(), 6u);
  for (const auto& record : records) EXPECT_EQ(record.result.state, ChipResultState::Passed);
}

// --serial-start is read as a person writes it, and a first number its format cannot hold is
// refused before any unit is touched.
TEST(AutoProgram, TheFirstSerialNumberIsDecimalAndMustFitItsFormat) {
  const struct {
    std::string start;
    std::string format;
    int status;
    std::int64_t first;  // the number stamped, when the run goes
  } cases[] = {
      {"00026120001", "u32le", 0, 26120001},
      {"010", "u32le", 0, 10},
      {"123456789", "bcd8", 2, 0},
      {"65536", "u16le", 2, 0},
      {"9223372036854775808", "u32le", 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start + " " + c.format);
    AutoLine line(std::vector<sim::SimOptions>(1));
    std::vector<std::string> args = {"--port", line.units[0]->DevicePath(), "--baud", "115200",
                                     "program", line.dir.File("fan-control.hex"), "--auto",
                                     "--json", "--db", line.Db(), "--count", "1", "--serial-at",
                                     "0x3ffc", "--serial-format", c.format, "--serial-start", c.start};
    testing::BackgroundProcess run(QUORVEL_CLI_PATH, args);
    if (c.status == 0) line.Operate(run);
    EXPECT_EQ(run.Wait(), c.status);
    if (c.status != 0) {
      EXPECT_TRUE(line.units[0]->ReceivedBytes().empty()) << "a unit was touched";
      continue;
    }
    ASSERT_EQ(line.results.size(), 1u);
    EXPECT_EQ(line.results[0]["serial"], c.first);
  }
}

// A unit whose port cannot be opened shows OFFLINE on the text board as in the JSON events,
// the others go on, and the run ends with the link's exit status.
TEST(AutoProgram, AUnitThatCannotBeReachedIsOfflineOnTheBoardAndALinkFailure) {
  AutoLine line(std::vector<sim::SimOptions>(1));
  const std::string missing = line.dir.File("no-such-tty");
  std::vector<std::string> args = {"--port", missing};
  for (const std::string& arg : line.Args({"--count", "1"}))
    if (arg != "--json") args.push_back(arg);
  const std::string board = line.dir.File("board.txt");
  std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" 2>'" + board + "'", QUORVEL_CLI_PATH};
  shell.insert(shell.end(), args.begin(), args.end());
  testing::BackgroundProcess run("/bin/sh", shell);
  const auto boardText = [&board] {
    std::ifstream in(board);
    return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  };
  const auto offlineShown = [&] {
    std::istringstream lines(boardText());
    for (std::string row; std::getline(lines, row);)
      if (row.rfind(missing, 0) == 0 && row.find("offline") != std::string::npos &&
          row.find("No such device") != std::string::npos)
        return true;
    return false;
  };
  // The chip goes in once the missing unit has said so, so that its word comes before the end.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!offlineShown() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  line.units[0]->SetChip(sim::Chip::CY8C27243);
  EXPECT_EQ(run.Wait(30s), 3);
  const std::string text = boardText();
  const bool offlineLine = offlineShown();
  EXPECT_TRUE(offlineLine) << text;
  EXPECT_NE(text.find("1 of 2 units could not be reached during the run"), std::string::npos) << text;
}

TEST(AutoProgram, AUnitWhoseChipFailsMidWriteFailsAloneAndKeepsItsNumberAsFailed) {
  sim::SimOptions faulty;
  faulty.faults = {{'x', 100, sim::FaultKind::WrongReply}};  // the first chip refuses block 100
  AutoLine line({{}, faulty});
  testing::BackgroundProcess run(QUORVEL_CLI_PATH, line.Args({"--count", "4"}));
  line.Operate(run);
  EXPECT_EQ(run.Wait(), 1) << "a chip failed";

  const std::string faultyPort = line.units[1]->DevicePath();
  std::vector<json> failed;
  for (const json& result : line.results)
    if (result["state"] != "passed") failed.push_back(result);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0]["port"], faultyPort);
  EXPECT_EQ(failed[0]["kind"], "chip");
  EXPECT_EQ(failed[0]["message"], "Could not write");
  ASSERT_TRUE(failed[0]["serial"].is_number());
  const std::int64_t kept = failed[0]["serial"];

  std::set<std::int64_t> numbers;
  for (const json& result : line.results) numbers.insert(result["serial"].get<std::int64_t>());
  EXPECT_EQ(numbers, (std::set<std::int64_t>{500, 501, 502, 503})) << "the failed chip's number is not handed out again";

  bool onRecord = false;
  for (const auto& record : production::OpenRecordsStore(line.Db())->ChipRecords({}))
    onRecord |= record.result.serial == kept && record.result.state == ChipResultState::Failed &&
                record.result.message == "Could not write";
  EXPECT_TRUE(onRecord);

  const testing::ProcessResult report =
      testing::RunProcess(QUORVEL_CLI_PATH, {"report", "--db", line.Db(), "--json"});
  ASSERT_EQ(report.exitCode, 0) << report.err;
  const json parsed = json::parse(report.out);
  ASSERT_EQ(parsed["serial_gaps"].size(), 1u);
  EXPECT_EQ(parsed["serial_gaps"][0]["serial"], kept);
  EXPECT_EQ(parsed["serial_gaps"][0]["state"], "failed");
  EXPECT_EQ(parsed["total"]["failed"], 1);
}

int Erases(const sim::SimServer& unit) {
  int erases = 0;
  for (const auto& command : unit.ReceivedCommands()) erases += command[0] == 'z' ? 1 : 0;
  return erases;
}

// A run whose numbers reach the largest its format holds stops before the next chip is
// erased, as at a job's last number, and spends no number on a chip it cannot stamp; the next
// run says so at once and touches nothing.
TEST(AutoProgram, ARunStopsBeforeTheNextEraseOnceItsFormatHoldsNoFurtherNumber) {
  const struct {
    std::string format;
    std::int64_t last;  // the largest the format holds
  } cases[] = {{"ascii2", 99}, {"u16le", 65535}, {"bcd8", 99999999}, {"u32le", 4294967295}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    AutoLine line(std::vector<sim::SimOptions>(1));
    const auto args = [&](const std::string& count) {
      return std::vector<std::string>{"--port", line.units[0]->DevicePath(), "--baud", "115200", "program",
                                      line.dir.File("fan-control.hex"), "--auto", "--json", "--db", line.Db(),
                                      "--count", count, "--serial-at", "0x3ffc", "--serial-format", c.format,
                                      "--serial-start", std::to_string(c.last - 1)};
    };
    testing::BackgroundProcess run(QUORVEL_CLI_PATH, args("5"));
    line.Operate(run);
    EXPECT_EQ(run.Wait(), 2);
    std::vector<std::int64_t> numbers;
    for (const json& result : line.results) {
      EXPECT_EQ(result["state"], "passed") << result.dump();
      numbers.push_back(result["serial"].is_null() ? 0 : result["serial"].get<std::int64_t>());
    }
    EXPECT_EQ(numbers, (std::vector<std::int64_t>{c.last - 1, c.last}));
    EXPECT_EQ(Erases(*line.units[0]), 2) << "the third chip was never erased";
    const std::string usedUp = "serial numbers of sequence default used up at " + std::to_string(c.last);
    bool said = false;
    for (const json& event : line.events) said |= event.value("message", "").find(usedUp) != std::string::npos;
    EXPECT_TRUE(said) << "no unit said: " << usedUp;
    EXPECT_EQ(line.events.back()["exit_status"], 2);
    const auto records = production::OpenRecordsStore(line.Db())->ChipRecords({});
    EXPECT_EQ(records.size(), 2u) << "a number was spent on a chip that could not hold it";

    sim::SimServer fresh;
    const auto again = testing::RunProcess(QUORVEL_CLI_PATH, {"--port", fresh.DevicePath(), "--baud", "115200",
                                                              "program", line.dir.File("fan-control.hex"),
                                                              "--auto", "--count", "1", "--serial-at", "0x3ffc",
                                                              "--serial-format", c.format, "--db", line.Db()});
    EXPECT_EQ(again.exitCode, 2) << again.err;
    EXPECT_NE(again.err.find(usedUp), std::string::npos) << again.err;
    EXPECT_EQ(Erases(fresh), 0);
    EXPECT_EQ(production::OpenRecordsStore(line.Db())->ChipRecords({}).size(), 2u);
  }
}

TEST(AutoProgram, CtrlCMidRunLeavesTheRecordsWholeAndTheNextRunNumbersOn) {
  sim::SimOptions paced;
  paced.pace = true;
  paced.flashWriteMicros = 4000;  // a chip takes a few seconds: time to be interrupted
  AutoLine line({paced, paced});
  testing::BackgroundProcess run(QUORVEL_CLI_PATH, line.Args({}));
  bool interrupted = false;
  // Early in a chip's write, with seconds of writing and verifying left: the signal lands
  // mid-chip however late it is handled. (Secure, the last step, ends what it has begun.)
  line.Operate(run, [&](const json& event) {
    if (!interrupted && event["event"] == "unit" && event["state"] == "programming" &&
        event.value("step", "") == "Operation: Write" && event.value("position", 0) > 20 &&
        line.results.size() >= 1) {
      run.Signal(SIGINT);
      interrupted = true;
    }
  });
  EXPECT_TRUE(interrupted);
  EXPECT_EQ(run.Wait(), 128 + SIGINT);
  EXPECT_EQ(line.events.back()["interrupted"], true);

  auto store = production::OpenRecordsStore(line.Db());
  const auto records = store->ChipRecords({});
  ASSERT_EQ(records.size(), line.results.size()) << "every number taken has its result";
  std::int64_t highest = 0;
  int stopped = 0;
  for (const auto& record : records) {
    EXPECT_NE(record.result.state, ChipResultState::Taken);
    ASSERT_TRUE(record.result.serial);
    highest = std::max(highest, *record.result.serial);
    if (record.result.state != ChipResultState::Stopped) continue;
    ++stopped;
    EXPECT_EQ(record.result.message.rfind("Interrupted before ", 0), 0u) << record.result.message;
  }
  EXPECT_GE(stopped, 1) << "the chip in progress ended at the next exchange, as stopped";

  AutoLine next(std::vector<sim::SimOptions>(1));
  auto args = next.Args({"--count", "1"});
  std::replace(args.begin(), args.end(), next.Db(), line.Db());
  testing::BackgroundProcess again(QUORVEL_CLI_PATH, args);
  next.Operate(again);
  EXPECT_EQ(again.Wait(), 0);
  ASSERT_EQ(next.results.size(), 1u);
  EXPECT_EQ(next.results[0]["serial"], highest + 1);
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

// Two stations share one PostgreSQL database: each takes its numbers from the one sequence.
TEST(AutoProgram, TwoStationsOnOnePostgresDatabaseNeverShareANumber) {
  QUORVEL_REQUIRE_POSTGRES();
  const std::string db = testing::CreatePostgresTestDatabase();
  AutoLine first(std::vector<sim::SimOptions>(1)), second(std::vector<sim::SimOptions>(1));
  auto argsFor = [&](AutoLine& line) {
    auto args = line.Args({"--count", "3"});
    std::replace(args.begin(), args.end(), line.Db(), db);
    return args;
  };
  testing::BackgroundProcess a(QUORVEL_CLI_PATH, argsFor(first));
  testing::BackgroundProcess b(QUORVEL_CLI_PATH, argsFor(second));
  std::thread other([&] { second.Operate(b); });
  first.Operate(a);
  other.join();
  EXPECT_EQ(a.Wait(), 0);
  EXPECT_EQ(b.Wait(), 0);
  std::set<std::int64_t> numbers;
  for (const auto* line : {&first, &second})
    for (const json& result : line->results) numbers.insert(result["serial"].get<std::int64_t>());
  EXPECT_EQ(numbers, (std::set<std::int64_t>{500, 501, 502, 503, 504, 505}));
  EXPECT_EQ(production::OpenRecordsStore(db)->ChipRecords({}).size(), 6u);
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

// A chip the image does not fit is refused before anything is erased: the line's summary and
// the report (text and JSON) count it apart, not as failed and not in the yield.
TEST(AutoProgram, AChipTheImageDoesNotFitIsCountedApartInTheSummaryAndTheReport) {
  testing::TempDir dir;
  const std::string image = dir.File("fan-control.hex");  // 256 blocks; a CY8C22213 has 32
  std::ofstream(image, std::ios::binary) << examples::BuildExampleHex(examples::ExampleImages().back());
  testing::ProcessOptions options;
  options.workingDirectory = dir.Path().string();
  options.environment["XDG_CACHE_HOME"] = dir.File("cache");
  options.timeout = 60s;
  const auto run = testing::RunProcess(QUORVEL_CLI_PATH,
                                       {"--simulate=CY8C22213", "--port", "SIM1", "program", image, "--auto",
                                        "--count", "2", "--db", dir.File("records.db")},
                                       options);
  EXPECT_EQ(run.exitCode, 2) << run.err;
  EXPECT_NE(run.out.find("2 chips in "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(": 0 passed, 0 failed, 2 refused\n"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("2 chips were refused: the file's image does not fit"), std::string::npos) << run.err;

  const auto text = testing::RunProcess(QUORVEL_CLI_PATH, {"report", "--db", dir.File("records.db")}, options);
  EXPECT_NE(text.out.find("Chips: 2 (0 passed, 0 failed, 2 refused, no yield"), std::string::npos) << text.out;
  EXPECT_EQ(text.out.find("Failures:"), std::string::npos) << text.out;
  const auto report = testing::RunProcess(QUORVEL_CLI_PATH, {"report", "--db", dir.File("records.db"), "--json"}, options);
  const json total = json::parse(report.out)["total"];
  EXPECT_EQ(total["refused"], 2);
  EXPECT_EQ(total["failed"], 0);
  EXPECT_TRUE(total["yield"].is_null());
}

// With --simulate the line runs by itself: the simulated operator takes each chip out after
// its result and puts a fresh one in.
TEST(AutoProgram, ASimulatedLineRunsByItselfToTheCount) {
  testing::TempDir dir;
  const std::string image = dir.File("fan-control.hex");
  std::ofstream(image, std::ios::binary) << examples::BuildExampleHex(examples::ExampleImages().back());
  testing::ProcessOptions options;
  options.workingDirectory = dir.Path().string();
  options.timeout = 60s;
  const auto run = testing::RunProcess(
      QUORVEL_CLI_PATH,
      {"--simulate", "--port", "SIM1", "--port", "SIM2", "program", image, "--auto", "--count", "4",
       "--serial-at", "0x3ffc", "--serial-format", "ascii4", "--db", dir.File("records.db")},
      options);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("4 chips in "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(": 4 passed, 0 failed"), std::string::npos) << run.out;
  const auto records = production::OpenRecordsStore(dir.File("records.db"))->ChipRecords({});
  ASSERT_EQ(records.size(), 4u);
  std::set<std::int64_t> numbers;
  for (const auto& record : records) {
    EXPECT_EQ(record.result.state, ChipResultState::Passed);
    numbers.insert(*record.result.serial);
  }
  EXPECT_EQ(numbers, (std::set<std::int64_t>{1, 2, 3, 4}));
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

// The records go away in the middle of a line's run of 8 chips on two units and come back:
// the line waits and goes on by itself, and every chip is in the records as passed with its
// number, without a gap. `outage` is started once the second chip's result is in, and the
// records must be back by its end.
void RideOutAnOutage(const std::string& db, const std::function<void()>& outage) {
  sim::SimOptions paced;
  paced.pace = true;
  paced.flashWriteMicros = 1000;  // a chip takes a second or two: the outage comes mid-run
  AutoLine line({paced, paced});
  auto args = line.Args({"--count", "8"});
  std::replace(args.begin(), args.end(), line.Db(), db);
  testing::BackgroundProcess run(QUORVEL_CLI_PATH, args);
  std::thread away;
  bool offlineShown = false;
  line.Operate(run, [&](const json& event) {
    offlineShown |= event.value("records_offline", false);
    if (event["event"] == "result" && line.results.size() == 1 && !away.joinable()) away = std::thread(outage);
  });
  if (away.joinable()) away.join();
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_TRUE(offlineShown) << "the records were away while the line ran";
  EXPECT_EQ(line.events.back()["exit_status"], 0);
  EXPECT_EQ(line.events.back()["passed"], 8);
  ASSERT_EQ(line.results.size(), 8u);
  for (const json& result : line.results) EXPECT_EQ(result["recorded"], true) << result.dump();

  std::set<std::int64_t> numbers;
  for (const auto& record : production::OpenRecordsStore(db)->ChipRecords({})) {
    EXPECT_EQ(record.result.state, ChipResultState::Passed) << *record.result.serial;
    numbers.insert(record.result.serial.value_or(-1));
  }
  EXPECT_EQ(numbers, (std::set<std::int64_t>{500, 501, 502, 503, 504, 505, 506, 507}));
}

// A PostgreSQL server of the test's own, which it stops and starts again.
class OwnPostgres {
 public:
  OwnPostgres() { uri = Script("start"); }
  ~OwnPostgres() { Script("stop"); }
  std::string Script(const char* command) {
    testing::ProcessOptions options;
    options.timeout = 60s;
    const auto done = testing::RunProcess("/bin/bash", {QUORVEL_THROWAWAY_POSTGRES, command, dir.Path().string()}, options);
    EXPECT_EQ(done.exitCode, 0) << command << ": " << done.err;
    std::string out = done.out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  testing::TempDir dir;
  std::string uri;
};

TEST(AutoProgram, APostgresServerThatRestartsMidRunIsRiddenOut) {
  OwnPostgres server;
  ASSERT_FALSE(server.uri.empty());
  RideOutAnOutage(server.uri, [&] {
    server.Script("stop");
    std::this_thread::sleep_for(3s);
    server.Script("start");
  });
}

TEST(AutoProgram, AnSqliteFileLockedLongerThanItsWaitIsRiddenOut) {
  testing::TempDir dir;
  const std::string db = dir.File("records.db");
  std::unique_ptr<testing::BackgroundProcess> holder;
  RideOutAnOutage(db, [&] {
    // Longer than the 15 s a write waits for the lock.
    holder = std::make_unique<testing::BackgroundProcess>(QUORVEL_LOCK_HOLDER_PATH,
                                                          std::vector<std::string>{db, "20"});
    EXPECT_EQ(holder->ReadLine(30s), "locked");
  });
  ASSERT_TRUE(holder);
  EXPECT_EQ(holder->Wait(30s), 0);
}

// A records file that loses its name mid-run (removed, or another file put in its place) takes
// no more results: the chip's result waits in the journal and is shown so, and the run ends
// with status 4, never as recorded into a file nobody will read again.
TEST(AutoProgram, ARecordsFileRemovedOrReplacedMidRunIsARecordsFailure) {
  const struct {
    std::string name;
    std::function<void(const std::string& db)> away;
    std::string error;
  } cases[] = {
      {"removed", [](const std::string& db) { std::filesystem::remove(db); },
       ": the records file was removed while it was in use"},
      {"replaced",
       [](const std::string& db) {
         std::filesystem::copy_file(db, db + ".new");
         std::filesystem::rename(db + ".new", db);
       },
       ": the records file was replaced by another while it was in use"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimOptions paced;
    paced.pace = true;
    paced.flashWriteMicros = 1000;  // the file goes while the chip is written
    AutoLine line({paced});
    const std::string config = line.dir.File("config");
    testing::BackgroundProcess run(QUORVEL_CLI_PATH, line.Args({"--count", "1"}), {{"XDG_CONFIG_HOME", config}});
    bool gone = false;
    line.Operate(run, [&](const json& event) {
      if (gone || event["event"] != "unit" || event["state"] != "programming" || event["serial"].is_null()) return;
      c.away(line.Db());
      gone = true;
    });
    EXPECT_EQ(run.Wait(), 4);
    ASSERT_EQ(line.results.size(), 1u);
    const json& result = line.results[0];
    EXPECT_EQ(result["state"], "passed");
    EXPECT_EQ(result["in_journal"], true) << result.dump();
    EXPECT_NE(result.value("records_error", "").find(line.Db() + c.error), std::string::npos) << result.dump();
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    const auto waiting = production::RecordsJournal(production::RecordsJournal::PathFor(line.Db())).Waiting();
    ::unsetenv("XDG_CONFIG_HOME");
    ASSERT_EQ(waiting.entries.size(), 1u);
    EXPECT_EQ(waiting.entries[0].result.serial, 500);
  }
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

// Records that stop answering mid-chip (a PostgreSQL server that froze, an SQLite file another
// program locks) keep the chip's result waiting for a bounded time only: it then goes to the
// journal as in any outage. A Ctrl-C then ends the run at once, whatever the records are doing,
// with status 4: a result was left waiting.
TEST(AutoProgram, RecordsThatStopAnsweringAreAnOutageAndCtrlCThenEndsTheRunAtOnceWithStatus4) {
  // Well below the 15 s a records call may otherwise wait: a run still going then did not heed
  // the stop.
  constexpr auto kObeyed = 5s;
  for (const bool postgres : {true, false}) {
    SCOPED_TRACE(postgres ? "a frozen PostgreSQL server" : "an SQLite file locked by another program");
    if (postgres) QUORVEL_REQUIRE_POSTGRES();
    AutoLine line(std::vector<sim::SimOptions>(1));
    std::unique_ptr<testing::FreezablePostgres> server;
    if (postgres) server = std::make_unique<testing::FreezablePostgres>(testing::CreatePostgresTestDatabase());
    auto args = line.Args({"--count", "2"});
    if (server) std::replace(args.begin(), args.end(), line.Db(), server->Uri());
    testing::BackgroundProcess run(QUORVEL_CLI_PATH, args, {{"XDG_CONFIG_HOME", line.dir.File("config")}});
    sim::SimServer& unit = *line.units[0];
    // Once the chip's number is in and its last block written, the records stop answering.
    std::unique_ptr<testing::BackgroundProcess> lockHolder;
    std::thread holdUp([&] {
      for (const auto giveUp = std::chrono::steady_clock::now() + 60s;
           !testing::Wrote(unit, testing::kLastBlock) && std::chrono::steady_clock::now() < giveUp;)
        std::this_thread::sleep_for(1ms);
      if (server) return server->Freeze();
      lockHolder = std::make_unique<testing::BackgroundProcess>(QUORVEL_LOCK_HOLDER_PATH,
                                                                std::vector<std::string>{line.Db(), "60"});
      EXPECT_EQ(lockHolder->ReadLine(30s), "locked");
    });
    json result, summary;
    bool stopped = false;
    while (summary.is_null()) {
      const std::string text = run.ReadLine(stopped ? std::chrono::milliseconds(kObeyed) : 60s);
      if (text.empty()) {
        ADD_FAILURE() << (stopped ? "the run did not heed the stop" : "the run went silent");
        if (server) server->Kill();
        break;
      }
      const json event = json::parse(text);
      if (event["event"] == "unit" && event["state"] == "waiting" && result.is_null()) unit.SetChip(sim::Chip::CY8C27243);
      if (event["event"] == "result") {
        result = event;
        run.Signal(SIGINT);
        stopped = true;
      }
      if (event["event"] == "summary") summary = event;
    }
    holdUp.join();
    EXPECT_EQ(run.Wait(kObeyed), 4);
    EXPECT_EQ(result["state"], "passed");
    EXPECT_EQ(result["in_journal"], true) << result.dump();
    EXPECT_EQ(summary["results_waiting"], 1) << summary.dump();
    EXPECT_EQ(summary["exit_status"], 4) << summary.dump();
  }
}

}  // namespace
}  // namespace quorvel
