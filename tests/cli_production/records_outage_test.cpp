#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "auto_run.h"
#include "commands.h"
#include "example_image.h"
#include "failing_records_disk.h"
#include "records_journal.h"
#include "records_store.h"
#include "recorder.h"
#include "run_engine.h"
#include "serial_stamp.h"
#include "sim_server.h"
#include "unit_heard.h"
#include "temp_dir.h"

namespace quorvel {
namespace {

using testing::kLastBlock;
using testing::Received;
using testing::Wrote;

using namespace std::chrono_literals;
using nlohmann::json;
using production::ChipResultState;
using production::RecordsError;
using production::UnitPhase;
using production::UnitView;

// A store whose commits fail on demand: each of the three a run makes fails that many times in
// turn (-1: every time), as a server that went away or a file locked too long would.
class FlakyStore : public production::RecordsStore {
 public:
  // Takes over the real store. A commit made to fail throws before inner_ is reached and leaves no
  // trace in the database; one that gets through is a real commit.
  explicit FlakyStore(std::unique_ptr<production::RecordsStore> inner) : inner_(std::move(inner)) {}

  // Set these before the run starts: the tests write them without the mutex that Fail holds while
  // it counts them down.
  int failBegins = 0, failTakes = 0, failRecords = 0;
  // Called without mutex_ held, so a long wait here does not keep other commits from reaching
  // Fail. Left empty, there is no wait.
  std::function<void()> beforeBegin;  // what the run's row waits for: a slow server

  std::int64_t BeginRun(const production::RunInfo& run) override {
    if (beforeBegin) beforeBegin();
    Fail(failBegins, "begin");
    return inner_->BeginRun(run);
  }
  void RenewLease(std::int64_t runId) override { inner_->RenewLease(runId); }
  std::int64_t TakeSerial(std::int64_t runId, std::string_view port,
                          const production::SerialSequence& sequence) override {
    Fail(failTakes, "take");
    return inner_->TakeSerial(runId, port, sequence);
  }
  std::optional<std::int64_t> NextSerial(const production::SerialSequence& sequence) override {
    return inner_->NextSerial(sequence);
  }
  std::vector<std::int64_t> UnfinishedSerials(std::int64_t runId, std::string_view port) override {
    return inner_->UnfinishedSerials(runId, port);
  }
  void RecordResult(std::int64_t runId, const production::ChipResult& result) override {
    Fail(failRecords, "record");
    inner_->RecordResult(runId, result);
  }
  std::vector<production::ChipRecord> ChipRecords(const production::RecordsFilter& filter) override {
    return inner_->ChipRecords(filter);
  }
  std::string Description() const override { return inner_->Description(); }
  void Close() override { inner_->Close(); }

 private:
  // The counter is passed by reference, so each failure uses one up: 2 becomes 1, then 0, and the
  // next call returns without throwing. A negative count is never lowered, so -1 fails for good.
  void Fail(int& left, const char* what) {
    std::lock_guard lock(mutex_);
    if (left == 0) return;
    if (left > 0) --left;
    throw RecordsError(std::string("the server is away (") + what + ")");
  }
  std::unique_ptr<production::RecordsStore> inner_;
  // Guards the three counters only; it is released before inner_ is called.
  std::mutex mutex_;
};

// The journal's disk: it takes lines, cannot be reached (a file stands where its folder should
// be), or takes the line but fails its fsync.
enum class JournalDisk { Sound, Unreachable, SyncFails };

// What the table expects of one chip's run.
struct Case {
  std::string name;
  int failBegins = 0, failTakes = 0, failRecords = 0;
  JournalDisk journal = JournalDisk::Sound;
  // Expected:
  bool begins = true;
  std::string shownState{};  // the unit's last result view: "passed", "passed, not recorded"
  bool shownOffline = false;   // some view said the records were away
  int passed = 0, passedNotRecorded = 0;
  bool resultRecorded = true;  // the JSON result's "recorded"
  bool journaled = false;      // the engine's outcome and the JSON result's "in_journal"
  int waiting = 0;             // results left in the journal at the end
  int exitStatus = 0;
  ChipResultState row = ChipResultState::Passed;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Views : public production::RunObserver {
 public:
  void OnUnitChanged(int, const UnitView& view) override {
    std::lock_guard lock(mutex_);
    views.push_back(view);
  }
  void OnResult(int, const production::ChipOutcome& outcome) override {
    std::lock_guard lock(mutex_);
    recorded.push_back(outcome.recorded);
  }
  std::mutex mutex_;
  std::vector<UnitView> views;
  std::vector<production::Recorded> recorded;  // where each result went, as the engine said
};

// The face --auto --json shows, and the views the engine published, side by side.
class Both : public production::RunObserver {
 public:
  Both(production::RunObserver& face, Views& views) : face_(face), views_(views) {}
  void OnUnitChanged(int unit, const UnitView& view) override {
    views_.OnUnitChanged(unit, view);
    face_.OnUnitChanged(unit, view);
  }
  void OnResult(int unit, const production::ChipOutcome& outcome) override {
    views_.OnResult(unit, outcome);
    face_.OnResult(unit, outcome);
  }

 private:
  production::RunObserver& face_;
  Views& views_;
};

// Joins the phase and the recorded flag in one string, so a failed comparison prints both: a
// Passed view with recorded false gives "passed, not recorded".
std::string ShownState(const UnitView& view) {
  const std::string state = view.phase == UnitPhase::Passed ? "passed" : view.phase == UnitPhase::Failed ? "failed" : "other";
  return view.recorded ? state : state + ", not recorded";
}

class RecordsOutage : public ::testing::TestWithParam<Case> {};

TEST_P(RecordsOutage, EachCommitFailingInTurnIsShownCountedAndRecordedAsItWent) {
  const Case& c = GetParam();
  testing::TempDir dir;
  const std::string image = dir.File("fan-control.hex");
  std::ofstream(image, std::ios::binary) << examples::BuildExampleHex(examples::ExampleImages().back());
  sim::SimServer unit(sim::SimOptions{});
  const std::string db = dir.File("records.db");
  FlakyStore store(production::OpenRecordsStore(db));
  store.failBegins = c.failBegins;
  store.failTakes = c.failTakes;
  store.failRecords = c.failRecords;
  std::ofstream(dir.File("not-a-folder")) << "";
  const std::filesystem::path journal =
      std::filesystem::path(dir.File(c.journal == JournalDisk::Unreachable ? "not-a-folder" : "")) /
      "records-journal-of-the-run";
  production::Recorder recorder(&store, journal);
  testing::FailJournalSyncs(c.journal == JournalDisk::SyncFails);
  const std::shared_ptr<void> syncsAgain(nullptr, [](void*) { testing::FailJournalSyncs(false); });

  production::RunRequest run;
  run.units = {{"COM1", unit.DevicePath(), 115200}};
  run.image = std::make_shared<const production::RunImage>(production::LoadRunImage(image));
  run.mode = production::StartMode::OnInsertion;
  run.pollInterval = 20ms;
  run.stamp = production::SerialStamp{0x3ffc, *production::ParseSerialFormat("u32le")};
  run.sequence.start = 100;
  run.count = 1;

  std::ostringstream out, err;
  std::stringstream events;
  cli::Context context(out, err);
  cli::ProgramRequest request;
  request.file = image;
  request.json = true;
  request.autoMode = true;
  request.count = 1;
  std::streambuf* const stdoutBuffer = std::cout.rdbuf(events.rdbuf());
  int exitStatus = -1;
  Views views;
  {
    cli::AutoFace face(context, request, {"COM1"}, {}, std::nullopt, db);
    Both observer(face.Observer(), views);
    production::RunEngine engine(run, recorder, observer);
    face.Started();
    const production::RunSummary summary = engine.Run();
    EXPECT_EQ(summary.runNotRecorded.empty(), c.begins) << summary.runNotRecorded;
    face.Finish(summary, 0);
    exitStatus = context.ExitCode();
  }
  std::cout.rdbuf(stdoutBuffer);
  const auto rows = production::OpenRecordsStore(db)->ChipRecords({});
  if (!c.begins) {
    // No chip of a run that has no place in the records is finished, nor stamped.
    EXPECT_TRUE(rows.empty());
    EXPECT_FALSE(Wrote(unit, kLastBlock));
    return;
  }

  std::vector<json> lines;
  for (std::string line; std::getline(events, line);) lines.push_back(json::parse(line));
  ASSERT_FALSE(lines.empty());
  const json& summary = lines.back();
  ASSERT_EQ(summary["event"], "summary");
  EXPECT_EQ(exitStatus, c.exitStatus) << err.str();
  EXPECT_EQ(summary["exit_status"], exitStatus) << "the summary says the status the process ends with";
  EXPECT_EQ(summary["passed"], c.passed);
  EXPECT_EQ(summary["passed_not_recorded"], c.passedNotRecorded);
  EXPECT_EQ(summary["results_waiting"], c.waiting);
  std::vector<json> results;
  for (const json& line : lines)
    if (line["event"] == "result") results.push_back(line);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]["state"], "passed");
  EXPECT_EQ(results[0]["recorded"], c.resultRecorded);
  EXPECT_EQ(results[0]["in_journal"], c.journaled);
  ASSERT_EQ(views.recorded.size(), 1u);
  EXPECT_EQ(views.recorded[0], c.journaled         ? production::Recorded::Journaled
                               : c.resultRecorded ? production::Recorded::Committed
                                                  : production::Recorded::NotRecorded);
  EXPECT_EQ(results[0]["serial"], 100);

  UnitView shown;
  bool offline = false;
  for (const UnitView& view : views.views) {
    offline |= view.recordsOffline;
    if (view.phase == UnitPhase::Passed || view.phase == UnitPhase::Failed) shown = view;
  }
  EXPECT_EQ(ShownState(shown), c.shownState);
  EXPECT_EQ(offline, c.shownOffline);
  EXPECT_EQ(shown.passed, c.passed);
  EXPECT_EQ(shown.passedNotRecorded, c.passedNotRecorded);

  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].result.serial, 100);
  EXPECT_EQ(rows[0].result.state, c.row);
  // A line whose sync failed is cut off again: a result shown as kept nowhere never turns up.
  EXPECT_EQ(production::RecordsJournal(journal).Waiting().entries.size(), static_cast<std::size_t>(c.waiting));
  if (c.exitStatus == 4) {
    EXPECT_NE(err.str().find(c.waiting ? "waits in" : "not recorded"), std::string::npos) << err.str();
  }
}

// The run's row is committed beside the chip's exchanges; when it fails, the chip is already
// identified, erased and written up to its last block. That block is not written, numbered or
// not: no chip of a run that has no place in the records is finished. The unit ends saying
// why, and nothing is recorded.
TEST(RecordsOutage, ARunThatCannotBeRecordedFinishesNoChipNotEvenOneInProgress) {
  for (const bool numbered : {false, true}) {
    SCOPED_TRACE(numbered ? "numbered" : "unnumbered");
    testing::TempDir dir;
    const std::string image = dir.File("fan-control.hex");
    std::ofstream(image, std::ios::binary) << examples::BuildExampleHex(examples::ExampleImages().back());
    sim::SimServer unit(sim::SimOptions{});
    const std::string db = dir.File("records.db");
    FlakyStore store(production::OpenRecordsStore(db));
    store.failBegins = 1;
    // A server that answers only once the chip is written up to its last block, and then with
    // an error.
    store.beforeBegin = [&unit] {
      for (const auto giveUp = std::chrono::steady_clock::now() + 10s;
           !Wrote(unit, kLastBlock - 1) && std::chrono::steady_clock::now() < giveUp;)
        std::this_thread::sleep_for(5ms);
    };
    const std::string journal = dir.File("journal");
    production::Recorder recorder(&store, journal);

    production::RunRequest run;
    run.units = {{"COM1", unit.DevicePath(), 115200}};
    run.image = std::make_shared<const production::RunImage>(production::LoadRunImage(image));
    run.mode = numbered ? production::StartMode::OnInsertion : production::StartMode::Now;
    run.pollInterval = 20ms;
    if (numbered) run.stamp = production::SerialStamp{0x3ffc, *production::ParseSerialFormat("u32le")};
    run.count = numbered ? 1 : 0;
    Views views;
    production::RunEngine engine(run, recorder, views);
    const production::RunSummary summary = engine.Run();

    EXPECT_EQ(summary.runNotRecorded, "the server is away (begin)");
    EXPECT_TRUE(Received(unit, 'z'));
    EXPECT_TRUE(Wrote(unit, kLastBlock - 1)) << "the chip was written while the run's row was committed";
    EXPECT_FALSE(Wrote(unit, kLastBlock)) << "but not finished";
    ASSERT_FALSE(views.views.empty());
    const UnitView& last = views.views.back();
    EXPECT_EQ(last.phase, UnitPhase::Ended);
    EXPECT_EQ(last.kind, OutcomeKind::Records);
    EXPECT_EQ(last.message, "Could not record the run: the server is away (begin)");
    EXPECT_EQ(summary.Total().passed + summary.Total().failed + summary.Total().NotRecorded(), 0);
    EXPECT_TRUE(production::OpenRecordsStore(db)->ChipRecords({}).empty());
    EXPECT_TRUE(production::RecordsJournal(journal).Waiting().entries.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    EngineAndAutoFace, RecordsOutage,
    ::testing::Values(
        Case{.name = "AllCommitsGoIn", .shownState = "passed", .passed = 1},
        Case{.name = "BeginFails", .failBegins = 1, .begins = false},
        Case{.name = "TakeFailsTwiceTheChipWaitsThenGetsTheNumber", .failTakes = 2, .shownState = "passed",
             .shownOffline = true, .passed = 1},
        Case{.name = "TakeFailsWithTheJournalBrokenToo", .failTakes = 1, .journal = JournalDisk::Unreachable,
             .shownState = "passed", .shownOffline = true, .passed = 1},
        Case{.name = "RecordFailsOnceTheJournalKeepsItUntilTheStoreTakesIt", .failRecords = 1,
             .shownState = "passed", .shownOffline = true, .passed = 1, .journaled = true},
        Case{.name = "RecordFailsToTheEndTheResultWaitsInTheJournal", .failRecords = -1, .shownState = "passed",
             .shownOffline = true, .passed = 1, .journaled = true, .waiting = 1, .exitStatus = 4,
             .row = ChipResultState::Taken},
        Case{.name = "RecordAndJournalFailPassedNotRecorded", .failRecords = -1, .journal = JournalDisk::Unreachable,
             .shownState = "passed, not recorded", .shownOffline = true, .passedNotRecorded = 1,
             .resultRecorded = false, .exitStatus = 4, .row = ChipResultState::Taken},
        Case{.name = "RecordFailsAndTheJournalsSyncFailsPassedNotRecorded", .failRecords = -1,
             .journal = JournalDisk::SyncFails, .shownState = "passed, not recorded", .shownOffline = true,
             .passedNotRecorded = 1, .resultRecorded = false, .exitStatus = 4, .row = ChipResultState::Taken}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace quorvel
