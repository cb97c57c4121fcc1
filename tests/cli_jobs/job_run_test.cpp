// Production jobs run as a line runs them: quorvel-cli job create, then program --job against
// simulated units of this process, whose chips the test puts in and takes out; then the
// records and the report.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "example_image.h"
#include "job_file.h"
#include "job_format.h"
#include "records_store.h"
#include "serial_stamp.h"
#include "sim_server.h"
#include "subprocess.h"
#include "temp_dir.h"
#include "text_files.h"

namespace quorvel {
namespace {

using quorvel::testing::Contains;
using quorvel::testing::FileContents;

using namespace std::chrono_literals;
using nlohmann::json;
using production::ChipResultState;
using testing::ProcessResult;

// The tests pin these three statuses apart: 1 when a chip in a unit is refused, 2 when the run
// cannot start or its serial numbers are used up, whether or not earlier chips passed.
constexpr int kExitOk = 0;
constexpr int kExitChip = 1;
constexpr int kExitUsage = 2;

// The example images, jobs made of them, and simulated units: a line's station in a folder.
class JobRunTest : public ::testing::Test {
 protected:
  // The images keep their own file names in the temporary folder, so a test can name one without a
  // path in any command that goes through Cli().
  JobRunTest() {
    for (const auto& example : examples::ExampleImages())
      std::ofstream(dir_.File(std::string(example.fileName)), std::ios::binary)
          << examples::BuildExampleHex(example);
  }

  // Runs the CLI to its end inside the test's folder, which is why relative names such as "a.qjob"
  // work here. Runs started as a BackgroundProcess are not given this folder and so take full
  // paths from File().
  ProcessResult Cli(std::vector<std::string> args) {
    testing::ProcessOptions options;
    options.workingDirectory = dir_.Path().string();
    // Pointing the configuration at the test's folder keeps the result independent of the settings
    // of whoever runs the tests.
    options.environment["XDG_CONFIG_HOME"] = dir_.File("config");
    options.timeout = 60s;
    return testing::RunProcess(QUORVEL_CLI_PATH, args, options);
  }

  // Makes a job with `job create` and returns it as loaded.
  jobs::Job MakeJob(const std::vector<std::string>& args) {
    // The arguments must include --output followed by a name: the lookup below takes the element
    // after it without a check. Failures are noted with EXPECT because ASSERT needs a function
    // that returns void, and a job that does not load comes back as an empty Job.
    std::vector<std::string> create = {"job", "create"};
    create.insert(create.end(), args.begin(), args.end());
    const ProcessResult made = Cli(create);
    EXPECT_EQ(made.exitCode, kExitOk) << made.err;
    const std::string output = *(std::find(args.begin(), args.end(), "--output") + 1);
    const jobs::JobFileLoad loaded = jobs::LoadJobFile(dir_.File(output));
    EXPECT_TRUE(loaded.job) << loaded.refusal.text;
    return loaded.job.value_or(jobs::Job{});
  }

  std::vector<std::string> Ports(const std::vector<std::unique_ptr<sim::SimServer>>& units) {
    std::vector<std::string> args;
    for (const auto& unit : units) args.insert(args.end(), {"--port", unit->DevicePath()});
    return args;
  }

  // Opens the store anew at each call, so it reads what the finished CLI processes left in the
  // file and nothing held in memory.
  std::vector<production::ChipRecord> Records(production::RecordsFilter filter = {}) {
    return production::OpenRecordsStore(Db())->ChipRecords(filter);
  }

  std::string Db() const { return dir_.File("records.db"); }
  std::string File(const std::string& name) const { return dir_.File(name); }

  // Images, jobs, configuration and records all live here. GoogleTest builds a new fixture for
  // each test, so no sequence or record carries over from one test to the next.
  testing::TempDir dir_;
};

// The operator of a line of units run with --auto --json: a chip of `chip` goes into every
// unit that waits, and after each result the number on the chip is read and the chip taken
// out. Returns the events; `stamps` gets the numbers read off the chips, in order.
std::vector<json> Operate(testing::BackgroundProcess& run, std::vector<std::unique_ptr<sim::SimServer>>& units,
                          sim::Chip chip, const production::SerialStamp& stamp,
                          std::vector<std::uint64_t>& stamps) {
  // Events name a unit by its device path only, so this map leads from the path back to the unit.
  // The pointers stay good because `units` keeps ownership throughout.
  std::map<std::string, sim::SimServer*> byPort;
  for (auto& unit : units) byPort[unit->DevicePath()] = unit.get();
  std::vector<json> events;
  for (;;) {
    const std::string line = run.ReadLine(60s);
    // Nothing read means no event to answer, and json::parse would throw on empty text, so the
    // loop ends here with the events so far.
    if (line.empty()) {
      ADD_FAILURE() << "the run went silent";
      return events;
    }
    const json event = json::parse(line);
    events.push_back(event);
    if (event["event"] == "summary") return events;
    // Events about the whole run, such as the opening "job" event, carry no port and ask nothing
    // of the operator.
    if (!event.contains("port")) continue;
    sim::SimServer& unit = *byPort.at(event["port"]);
    if (event["event"] == "unit" && event["state"] == "waiting") unit.SetChip(chip);
    if (event["event"] == "result") {
      // The flash has to be read before the chip leaves the socket below. A chip without a
      // readable number adds nothing to `stamps`, so the caller's comparison of the full list then
      // fails.
      const auto flash = unit.Flash();
      if (const auto number = production::ReadStamp(stamp, flash.data(), flash.size()))
        stamps.push_back(*number);
      unit.SetChip(sim::Chip::None);
    }
  }
}

// The sockets start empty so that chips go in only when Operate answers a waiting unit. Holding
// each unit by unique_ptr keeps its address fixed while the vector grows.
std::vector<std::unique_ptr<sim::SimServer>> EmptyUnits(int count) {
  std::vector<std::unique_ptr<sim::SimServer>> units;
  for (int i = 0; i < count; ++i) units.push_back(std::make_unique<sim::SimServer>(sim::SimOptions{.chip = sim::Chip::None}));
  return units;
}

// Counts the received commands that start with 'z', the erase. The count covers the unit's whole
// life, so a unit used for two runs shows the erases of both.
int Erases(const sim::SimServer& unit) {
  int erases = 0;
  for (const auto& command : unit.ReceivedCommands()) erases += command[0] == 'z' ? 1 : 0;
  return erases;
}

TEST_F(JobRunTest, AJobProgramsTwoUnitsOnInsertionWithNumbersOfItsSequenceAndTheRecordsKeepItsRun) {
  // No --sequence is given, so the sequence takes the job's name, as the records below confirm.
  // The start has eight digits, which is as many as bcd8 holds.
  const jobs::Job job = MakeJob({"cy8c27243-fan-control.hex", "--output", "fan-control.qjob", "--chip",
                                 "CY8C27243", "--serial-at", "0x3ffc", "--serial-format", "bcd8",
                                 "--serial-start", "26120001", "--require-lot", "--require-operator"});
  auto units = EmptyUnits(2);
  std::vector<std::string> args = Ports(units);
  args.insert(args.end(), {"--baud", "115200", "program", "--job", File("fan-control.qjob"), "--auto", "--count",
                           "4", "--json", "--db", Db(), "--lot", "L-26-118", "--operator", "Ann"});
  testing::BackgroundProcess run(QUORVEL_CLI_PATH, args);
  std::vector<std::uint64_t> stamps;
  const std::vector<json> events = Operate(run, units, sim::Chip::CY8C27243, job.serial->stamp, stamps);
  EXPECT_EQ(run.Wait(), kExitOk);
  // Two units draw numbers at the same time, so the order in which results arrive is not fixed.
  // Sorting removes that order, while a number used twice or skipped would still break the
  // comparison.
  std::sort(stamps.begin(), stamps.end());
  EXPECT_EQ(stamps, (std::vector<std::uint64_t>{26120001, 26120002, 26120003, 26120004}));
  EXPECT_EQ(events.back()["passed"], 4);
  // The whole object is compared, so a field added to the "job" event fails here too. The name is
  // that of the file, without .qjob.
  EXPECT_EQ(events.front(), (json{{"event", "job"}, {"name", "fan-control"}, {"checksum", job.checksum},
                                  {"lot", "L-26-118"}, {"operator", "Ann"}}));

  const auto records = Records();
  ASSERT_EQ(records.size(), 4u);
  for (const auto& record : records) {
    EXPECT_EQ(record.result.state, ChipResultState::Passed);
    EXPECT_EQ(record.jobName, "fan-control");
    EXPECT_EQ(record.jobChecksum, job.checksum);
    EXPECT_EQ(record.lot, "L-26-118");
    EXPECT_EQ(record.operatorName, "Ann");
    EXPECT_EQ(record.fileSha256, job.image.sha256);  // the bytes programmed are the job's image
    EXPECT_EQ(record.result.sequence, "fan-control");
  }

  const ProcessResult report = Cli({"report", "--db", Db(), "--lot", "L-26-118"});
  ASSERT_EQ(report.exitCode, kExitOk) << report.err;
  // The elements are spelled as std::string because a braced list in a range-for must have one
  // element type.
  for (const std::string& line :
       {std::string("Chips: 4 (4 passed, 0 failed, yield 100.0 %"),
        "By job:\n  fan-control (job checksum " + job.checksum + "): 4 passed, 0 failed",
        std::string("By lot:\n  L-26-118: 4 passed, 0 failed"),
        std::string("By operator:\n  Ann: 4 passed, 0 failed"),
        std::string("Serial numbers handed out: 26120001-26120004")})
    EXPECT_TRUE(Contains(report.out, line)) << line << "\n" << report.out;
  // Another lot has none of these chips; the job's own file picks them out by its checksum.
  EXPECT_TRUE(Contains(Cli({"report", "--db", Db(), "--lot", "L-26-119"}).out, "Chips: 0 ("));
  EXPECT_TRUE(Contains(Cli({"report", "--db", Db(), "--job", "fan-control.qjob"}).out, "Chips: 4 ("));
  EXPECT_TRUE(Contains(Cli({"report", "--db", Db(), "--operator", "Bob"}).out, "Chips: 0 ("));
}

TEST_F(JobRunTest, EachSequenceStartsAtItsOwnFirstNumberAndContinuesOnItsOwn) {
  const jobs::Job a = MakeJob({"cy8c27243-fan-control.hex", "--output", "a.qjob", "--chip", "CY8C27243",
                               "--serial-at", "0x3ffc", "--serial-format", "u32le", "--serial-start", "1000",
                               "--serial-step", "10", "--sequence", "fan"});
  MakeJob({"cy8c27243-fan-control.hex", "--output", "b.qjob", "--chip", "CY8C27243",
                               "--serial-at", "0x3ffc", "--serial-format", "u32le", "--serial-start", "500",
                               "--sequence", "pump"});
  // A second job of the first product shares its sequence, whatever its own start says.
  MakeJob({"cy8c27243-fan-control.hex", "--output", "c.qjob", "--chip", "CY8C27243",
                               "--serial-at", "0x3ffc", "--serial-format", "u32le", "--serial-start", "1000",
                               "--serial-step", "10", "--sequence", "fan", "--protection", "full"});
  sim::SimServer unit;  // a CY8C27243 in its socket
  std::vector<std::uint64_t> stamps;
  // Each run continues from the shared records file: a.qjob takes 1000 and then 1010, b.qjob
  // starts its own sequence at 500, c.qjob takes 1020 from "fan" although its own start is 1000,
  // and b.qjob goes on to 501 with the default step of 1.
  for (const char* job : {"a.qjob", "a.qjob", "b.qjob", "c.qjob", "b.qjob"}) {
    const ProcessResult r = Cli({"--port", unit.DevicePath(), "program", "--job", job, "--db", Db()});
    ASSERT_EQ(r.exitCode, kExitOk) << job << "\n" << r.err;
    // The spelling is the program's own output, compared in full, so correcting it here alone
    // would break the test.
    EXPECT_EQ(r.out, "Program succesfull\n");
    const auto flash = unit.Flash();
    // The stamp of job a reads the chips of all three jobs, since they share the address and the
    // format. A missing number becomes 0, which is none of the expected values.
    stamps.push_back(production::ReadStamp(a.serial->stamp, flash.data(), flash.size()).value_or(0));
    // The same chip stays in the socket for all five runs. The last one, with b.qjob after the
    // fully protected c.qjob, therefore shows that protection follows the current job and is not
    // left over from the one before.
    EXPECT_EQ(unit.Protection()[0], std::string(job) == "c.qjob" ? 0xff : 0x00) << job << " secures as it says";
  }
  EXPECT_EQ(stamps, (std::vector<std::uint64_t>{1000, 1010, 500, 1020, 501}));
}

TEST_F(JobRunTest, ALastNumberStopsTheRunBeforeTheNextChipIsErased) {
  // The last number is inclusive: 7, then 7 + 3 = 10, and the next would be 13, which is past it.
  // The run has no --count, so only the end of the sequence stops it.
  const jobs::Job job = MakeJob({"cy8c27243-fan-control.hex", "--output", "short.qjob", "--chip", "CY8C27243",
                                 "--serial-at", "0x3ffc", "--serial-format", "u16le", "--serial-start", "7",
                                 "--serial-step", "3", "--serial-last", "10"});
  auto units = EmptyUnits(1);
  std::vector<std::string> args = Ports(units);
  args.insert(args.end(), {"program", "--job", File("short.qjob"), "--auto", "--json", "--db", Db()});
  testing::BackgroundProcess run(QUORVEL_CLI_PATH, args);
  std::vector<std::uint64_t> stamps;
  Operate(run, units, sim::Chip::CY8C27243, job.serial->stamp, stamps);
  EXPECT_EQ(run.Wait(), kExitUsage);
  EXPECT_EQ(stamps, (std::vector<std::uint64_t>{7, 10}));
  EXPECT_EQ(Erases(*units[0]), 2) << "the third chip was never erased";
  const auto records = Records();
  ASSERT_EQ(records.size(), 2u);
  for (const auto& record : records) EXPECT_EQ(record.result.state, ChipResultState::Passed);

  // The next run of the job says so at its first chip, and touches nothing.
  sim::SimServer fresh;
  // This run uses the same records file, and that is where the sequence stands at its end; the new
  // unit and its chip play no part in the refusal.
  const ProcessResult again = Cli({"--port", fresh.DevicePath(), "program", "--job", "short.qjob", "--db", Db()});
  EXPECT_EQ(again.exitCode, kExitUsage) << again.err;
  EXPECT_TRUE(Contains(again.err, "serial numbers of sequence short used up at 10")) << again.err;
  EXPECT_EQ(Erases(fresh), 0);
}

TEST_F(JobRunTest, AJobWhoseImageWasEditedByOneByteIsRefusedBeforeAByteGoesToTheUnit) {
  MakeJob({"cy8c27243-fan-control.hex", "--output", "line.qjob", "--chip", "CY8C27243"});
  // ordered_json keeps the fields in the order of the file, so the copies written below differ in
  // content only where the test changes them.
  nlohmann::ordered_json document = nlohmann::ordered_json::parse(FileContents(File("line.qjob")));
  std::string line = document["image"]["lines"][5];
  // Either branch gives a different character that is still a hex digit, so the line stays well
  // formed in its characters and keeps its length.
  line[30] = line[30] == '0' ? '1' : '0';
  document["image"]["lines"][5] = line;
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // CLI opens it. The job checksum inside is still the old one.
  std::ofstream(File("edited.qjob"), std::ios::binary) << document.dump(2);
  // The same edit by someone who also made the job checksum right again.
  document[std::string(jobs::kJobChecksumField)] = jobs::JobChecksumOf(nlohmann::json::parse(document.dump()));
  // With its job checksum correct again, this copy gets past the first check, and only the SHA-256
  // kept for the image can refuse it.
  std::ofstream(File("resealed.qjob"), std::ios::binary) << document.dump(2);

  const struct {
    const char* job;
    const char* says;
  } cases[] = {
      {"edited.qjob", "edited.qjob has been changed since it was made: its contents give job checksum "},
      {"resealed.qjob", "resealed.qjob its image does not match its SHA-256"},
  };
  for (const auto& c : cases) {
    // Both ways of running are tried, one chip and --auto, because each must check the job before
    // it opens its dialogue with a unit.
    for (const bool line : {false, true}) {
      sim::SimServer unit;
      std::vector<std::string> args = {"--port", unit.DevicePath(), "program", "--job", c.job, "--db", Db()};
      if (line) args.insert(args.end(), {"--auto", "--count", "1"});
      const ProcessResult r = Cli(args);
      SCOPED_TRACE(std::string(c.job) + (line ? " --auto" : ""));
      EXPECT_EQ(r.exitCode, kExitUsage);
      EXPECT_TRUE(Contains(r.err, c.says)) << r.err;
      // This is stricter than counting erases: not even a command to identify the chip may have
      // been sent.
      EXPECT_TRUE(unit.ReceivedBytes().empty());
    }
  }
  EXPECT_TRUE(Records().empty());
}

TEST_F(JobRunTest, AJobForOneChipRefusesAnotherBeforeEraseAndTheOtherUnitsGoOn) {
  MakeJob({"cy8c22213-blink.hex", "--output", "blink.qjob", "--chip", "CY8C22213"});
  sim::SimServer wrong({.chip = sim::Chip::CY8C27243});
  sim::SimServer right({.chip = sim::Chip::CY8C22213});
  // The chip has to be identified before it can be refused, so unlike the refusals of a job file
  // this one ends with the chip status, 1, and not 2.
  const ProcessResult single = Cli({"--port", wrong.DevicePath(), "program", "--job", "blink.qjob", "--db", Db()});
  EXPECT_EQ(single.exitCode, kExitChip) << single.err;
  EXPECT_TRUE(Contains(single.err, "Nothing was programmed: the chip is a CY8C27243, not the CY8C22213 this "
                                   "run programs\n"))
      << single.err;
  EXPECT_EQ(Erases(wrong), 0);

  const ProcessResult gang = Cli({"--port", wrong.DevicePath(), "--port", right.DevicePath(), "program", "--job",
                                  "blink.qjob", "--db", Db()});
  // One refused chip decides the status of the whole run, even though the other unit passes.
  EXPECT_EQ(gang.exitCode, kExitChip) << gang.err;
  EXPECT_EQ(Erases(wrong), 0);
  EXPECT_EQ(Erases(right), 1);
  for (const auto& command : wrong.ReceivedCommands())
    EXPECT_TRUE(command[0] == 'c' || command[0] == 'K') << "only identify and reset: " << command[0];
  const auto records = Records();
  // Refusals are recorded as well: one from the single run, then one refusal and one pass from the
  // run on two units, with the pass last.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[2].result.state, ChipResultState::Passed);
  EXPECT_EQ(records[2].result.chip, "CY8C22213");
}

// What the job decides is not to be said again beside it, and what it requires must be given.
TEST_F(JobRunTest, OptionsTheJobDecidesOrALotItRequiresStopTheRunBeforeAUnitIsTouched) {
  MakeJob({"cy8c27243-fan-control.hex", "--output", "line.qjob", "--chip", "CY8C27243", "--require-lot"});
  // Cases about an excluded option also give a valid lot, so the conflict is the only thing left
  // to refuse. The lot in the last case is an escape sequence that would set a terminal's title if
  // printed raw.
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--protection", "full", "--lot", "L1"}, "--protection excludes --job"},
      {{"--no-verify", "--lot", "L1"}, "--no-verify excludes --job"},
      {{"--force", "--lot", "L1"}, "--force excludes --job"},
      {{"--auto", "--serial-at", "0x3ffc", "--lot", "L1"}, "--serial-at excludes --job"},
      {{"cy8c27243-fan-control.hex", "--lot", "L1"}, "FILE excludes --job"},
      {{}, "The job line needs a lot: give --lot TEXT"},
      {{"--lot", "L1\x1b]0;x\x07"}, "The lot holds a control character"},
  };
  for (const auto& c : cases) {
    sim::SimServer unit;
    std::vector<std::string> args = {"--port", unit.DevicePath(), "program", "--job", "line.qjob", "--db", Db()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult r = Cli(args);
    SCOPED_TRACE(c.says);
    EXPECT_EQ(r.exitCode, kExitUsage);
    EXPECT_TRUE(Contains(r.err, c.says)) << r.err;
    EXPECT_TRUE(unit.ReceivedBytes().empty());
  }
  // Spaces alone, as a scanner that read nothing may send, name no lot.
  for (const char* blank : {"", "   ", "\u00a0\u3000"}) {
    // The third blank is a no-break space and an ideographic space, so recognizing a blank lot
    // takes more than a check for ASCII spaces.
    sim::SimServer unit;
    const ProcessResult r =
        Cli({"--port", unit.DevicePath(), "program", "--job", "line.qjob", "--db", Db(), "--lot", blank});
    SCOPED_TRACE(std::string("lot \"") + blank + "\"");
    EXPECT_EQ(r.exitCode, kExitUsage);
    EXPECT_TRUE(Contains(r.err, "The job line needs a lot: give --lot TEXT. No unit was touched")) << r.err;
    EXPECT_TRUE(unit.ReceivedBytes().empty());
  }
  MakeJob({"cy8c27243-fan-control.hex", "--output", "staffed.qjob", "--chip", "CY8C27243", "--require-operator"});
  {
    sim::SimServer unit;
    // A tab is also a control character, yet the expected message is that of a missing operator:
    // text made only of blanks counts as not given.
    const ProcessResult r = Cli(
        {"--port", unit.DevicePath(), "program", "--job", "staffed.qjob", "--db", Db(), "--operator", " \t "});
    EXPECT_EQ(r.exitCode, kExitUsage);
    EXPECT_TRUE(Contains(r.err, "The job staffed needs an operator: give --operator TEXT")) << r.err;
    EXPECT_TRUE(unit.ReceivedBytes().empty());
  }

  // A job's name is its file's: one that would reach a terminal raw is renamed first.
  std::filesystem::copy_file(File("line.qjob"), File("line\x1b[2J.qjob"));
  // A plain copy under the new name is enough for this case, and the lot is given below, so the
  // name alone is at fault. ESC [2J would clear a terminal's screen.
  sim::SimServer unit;
  const ProcessResult named =
      Cli({"--port", unit.DevicePath(), "program", "--job", "line\x1b[2J.qjob", "--lot", "L1", "--db", Db()});
  EXPECT_EQ(named.exitCode, kExitUsage);
  // The doubled backslash expects the escape character written out as the visible text \x1b, so
  // the message does not itself send the raw sequence to the terminal.
  EXPECT_TRUE(Contains(named.err, "The job's name line\\x1b[2J holds a control character")) << named.err;
  EXPECT_TRUE(unit.ReceivedBytes().empty());

  const ProcessResult none = Cli({"--simulate", "program"});
  EXPECT_EQ(none.exitCode, kExitUsage);
  EXPECT_TRUE(Contains(none.err, "program needs a FILE to program, or --job")) << none.err;
}

}  // namespace
}  // namespace quorvel
