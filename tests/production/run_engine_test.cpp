#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include <sqlite3.h>

#include <future>

#include "example_image.h"
#include "records_store.h"
#include "sim_server.h"
#include "temp_dir.h"
#include "run_engine.h"

namespace quorvel::production {
namespace {

using namespace std::chrono_literals;

constexpr int kStampAddress = 0x3ffc;

// Everything the run reported, and a way to wait for a unit's next result.
class EventLog : public RunObserver {
 public:
  void OnUnitChanged(int unit, const UnitView& view) override {
    std::lock_guard lock(mutex_);
    views_[unit].push_back(view);
    changed_.notify_all();
  }
  void OnResult(int unit, const ChipOutcome& outcome) override {
    std::lock_guard lock(mutex_);
    results_[unit].push_back(outcome.record);
    changed_.notify_all();
  }
  // Waits until unit has `count` results; false when its loop ends first, or after a long while.
  bool WaitForResults(int unit, std::size_t count, std::chrono::seconds limit = 30s) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return results_[unit].size() >= count || StoppedLocked(unit); });
    return results_[unit].size() >= count;
  }
  bool WaitForPhase(int unit, UnitPhase phase, std::chrono::seconds limit = 30s) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return IsLocked(unit, phase) || StoppedLocked(unit); });
    return IsLocked(unit, phase);
  }
  std::vector<ChipResult> Results(int unit) {
    std::lock_guard lock(mutex_);
    return results_[unit];
  }
  std::vector<UnitView> Views(int unit) {
    std::lock_guard lock(mutex_);
    return views_[unit];
  }

 private:
  bool IsLocked(int unit, UnitPhase phase) {
    return !views_[unit].empty() && views_[unit].back().phase == phase;
  }
  bool StoppedLocked(int unit) { return IsLocked(unit, UnitPhase::Ended); }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<int, std::vector<UnitView>> views_;
  std::map<int, std::vector<ChipResult>> results_;
};

// A line of simulated units, a records file and the 256-block example image.
struct Line {
  explicit Line(std::vector<sim::SimOptions> options) {
    file = dir.File("image.hex");
    std::ofstream(file, std::ios::binary) << examples::BuildExampleHex(examples::ExampleImages().back());
    for (auto& o : options) {
      servers.push_back(std::make_unique<sim::SimServer>(o));
      settings.units.push_back(
          {"UNIT" + std::to_string(settings.units.size() + 1), servers.back()->DevicePath(), 115200});
    }
    settings.image = std::make_shared<const RunImage>(LoadRunImage(file));
    settings.mode = StartMode::OnInsertion;
    settings.pollInterval = 20ms;
    settings.stamp = SerialStamp{kStampAddress, *ParseSerialFormat("u32le")};
    settings.sequence.start = 100;
    store = OpenRecordsStore(dir.File("records.db"));
  }

  std::optional<std::uint64_t> StampOn(int unit) {
    const auto flash = servers[unit]->Flash();
    return ReadStamp(*settings.stamp, flash.data(), flash.size());
  }

  testing::TempDir dir;
  std::string file;
  std::vector<std::unique_ptr<sim::SimServer>> servers;
  RunRequest settings;
  std::unique_ptr<RecordsStore> store;
  EventLog recorder;
};

// The operator at one unit: after each result, reads the chip's number, takes it out and
// puts a fresh one in, until the run ends.
void Operate(Line& line, int unit, std::size_t chips, std::vector<std::uint64_t>& stamped) {
  for (std::size_t n = 1; n <= chips; ++n) {
    if (!line.recorder.WaitForResults(unit, n)) return;
    if (auto serial = line.StampOn(unit)) stamped.push_back(*serial);
    line.servers[unit]->SetChip(sim::Chip::None);
    if (!line.recorder.WaitForPhase(unit, UnitPhase::Waiting, 10s)) return;
    line.servers[unit]->SetChip(sim::Chip::CY8C27243);
  }
}

TEST(RunEngine, TwoUnitsNumberSixChipsConsecutivelyAndStopAtTheCount) {
  Line line({{}, {}});
  line.settings.count = 6;
  Recorder recording(line.store.get());
  RunEngine run(line.settings, recording, line.recorder);
  std::vector<std::uint64_t> stamped[2];
  std::thread operators[2];
  for (int unit = 0; unit < 2; ++unit)
    operators[unit] = std::thread([&, unit] { Operate(line, unit, 6, stamped[unit]); });
  const RunSummary summary = run.Run();
  for (auto& t : operators) t.join();

  ASSERT_EQ(summary.units.size(), 2u);
  EXPECT_EQ(summary.units[0].tally.passed + summary.units[1].tally.passed, 6);
  EXPECT_EQ(summary.units[0].tally.failed + summary.units[1].tally.failed, 0);
  EXPECT_EQ(summary.recordsError, "");
  std::vector<std::uint64_t> all(stamped[0]);
  all.insert(all.end(), stamped[1].begin(), stamped[1].end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<std::uint64_t>{100, 101, 102, 103, 104, 105}));

  const auto records = line.store->ChipRecords({});
  ASSERT_EQ(records.size(), 6u);
  for (const auto& record : records) {
    EXPECT_EQ(record.result.state, ChipResultState::Passed);
    EXPECT_EQ(record.result.kind, OutcomeKind::Success);
    EXPECT_EQ(record.result.message, "Program succesfull");
    ASSERT_TRUE(record.result.chipChecksum);
  }
  // The chip showed the stamped image's sum, not the file's record.
  const auto views = line.recorder.Views(0);
  const auto passed = std::find_if(views.begin(), views.end(),
                                   [](const UnitView& v) { return v.phase == UnitPhase::Passed; });
  ASSERT_NE(passed, views.end());
  ASSERT_TRUE(passed->expectedChecksum);
  EXPECT_NE(*passed->expectedChecksum, line.settings.image->FileChecksum());
  for (const auto& view : {line.recorder.Views(0).back(), line.recorder.Views(1).back()})
    EXPECT_EQ(view.phase, UnitPhase::Ended);
}

TEST(RunEngine, AChipThatFailsMidWriteFailsAloneAndKeepsItsNumberAsFailed) {
  sim::SimOptions faulty;
  faulty.faults = {{'x', 100, sim::FaultKind::WrongReply}};
  Line line({{}, faulty});
  line.settings.count = 2;
  Recorder recording(line.store.get());
  RunEngine run(line.settings, recording, line.recorder);
  const RunSummary summary = run.Run();
  EXPECT_EQ(summary.units[0].tally.passed, 1);
  EXPECT_EQ(summary.units[1].tally.failed, 1);
  const auto failed = line.recorder.Results(1).at(0);
  EXPECT_EQ(failed.state, ChipResultState::Failed);
  EXPECT_EQ(failed.kind, OutcomeKind::Chip);
  EXPECT_EQ(failed.message, "Could not write");
  ASSERT_TRUE(failed.serial);
  const auto good = line.recorder.Results(0).at(0);
  EXPECT_EQ(good.state, ChipResultState::Passed);
  EXPECT_EQ(std::set<std::int64_t>({*good.serial, *failed.serial}), std::set<std::int64_t>({100, 101}));
  bool failedOnRecord = false;
  for (const auto& record : line.store->ChipRecords({}))
    failedOnRecord |= record.result.serial == failed.serial && record.result.state == ChipResultState::Failed;
  EXPECT_TRUE(failedOnRecord);
}

// A face that fails while it is told of a result (here unit 1's) ends that unit's loop alone;
// the program goes on and the other unit finishes its chip.
class FailingFace : public EventLog {
 public:
  void OnResult(int unit, const ChipOutcome& outcome) override {
    if (unit == 1) throw std::runtime_error("a face that failed");
    EventLog::OnResult(unit, outcome);
  }
};

TEST(RunEngine, AnErrorInOneUnitsLoopEndsThatUnitAlone) {
  Line line({{}, {}});
  line.settings.count = 2;
  FailingFace face;
  Recorder recording(line.store.get());
  RunEngine run(line.settings, recording, face);
  const RunSummary summary = run.Run();
  EXPECT_EQ(summary.units[0].tally.passed, 1);
  EXPECT_EQ(summary.units[1].tally.passed, 1);  // recorded before the face was told
  const UnitView last = face.Views(1).back();
  EXPECT_EQ(last.phase, UnitPhase::Ended);
  EXPECT_EQ(last.message, "The unit stopped on a face that failed");
  EXPECT_EQ(line.store->ChipRecords({}).size(), 2u);
}

TEST(RunEngine, AStampOutsideTheChipsFlashIsRefusedBeforeAnythingIsWritten) {
  Line line({{.chip = sim::Chip::CY8C22213}});  // 2048 bytes; the stamp is at 0x3ffc
  line.settings.count = 1;
  Recorder recording(line.store.get());
  RunEngine run(line.settings, recording, line.recorder);
  run.Run();
  const auto result = line.recorder.Results(0).at(0);
  EXPECT_EQ(result.state, ChipResultState::Failed);
  EXPECT_EQ(result.kind, OutcomeKind::Usage);
  EXPECT_NE(result.message.find("does not fit"), std::string::npos) << result.message;
  EXPECT_FALSE(result.serial) << "no number is spent on it";
  for (const auto& command : line.servers[0]->ReceivedCommands())
    EXPECT_TRUE(command[0] == 'c' || command[0] == 'K') << "only identify and reset: " << command[0];
}

// Records where another station takes the sequence's last number just before this run's take.
class LastNumberTakenElsewhere : public RecordsStore {
 public:
  explicit LastNumberTakenElsewhere(RecordsStore& inner) : inner_(inner) {}
  std::int64_t BeginRun(const RunInfo& run) override {
    otherRun_ = inner_.BeginRun(run);
    return inner_.BeginRun(run);
  }
  void RenewLease(std::int64_t runId) override { inner_.RenewLease(runId); }
  std::int64_t TakeSerial(std::int64_t runId, std::string_view port, const SerialSequence& sequence) override {
    inner_.TakeSerial(otherRun_, "ELSEWHERE", sequence);
    return inner_.TakeSerial(runId, port, sequence);
  }
  std::optional<std::int64_t> NextSerial(const SerialSequence& sequence) override { return inner_.NextSerial(sequence); }
  std::vector<std::int64_t> UnfinishedSerials(std::int64_t runId, std::string_view port) override {
    return inner_.UnfinishedSerials(runId, port);
  }
  void RecordResult(std::int64_t runId, const ChipResult& result) override { inner_.RecordResult(runId, result); }
  std::vector<ChipRecord> ChipRecords(const RecordsFilter& filter) override { return inner_.ChipRecords(filter); }
  std::string Description() const override { return inner_.Description(); }
  void Close() override { inner_.Close(); }

 private:
  RecordsStore& inner_;
  std::int64_t otherRun_ = 0;
};

// The sequence looked to have a number left, but another station took it while the chip was
// erased and written up to its gate (the block of the stamp, the last of 256): the chip says
// it is part written and not programmed, never that nothing was programmed, and the run ends.
TEST(RunEngine, AChipHeldAtItsGateByTheSequencesEndSaysHowFarItWasWritten) {
  Line line({sim::SimOptions{}});
  line.settings.sequence.last = 100;
  line.settings.count = 1;
  LastNumberTakenElsewhere store(*line.store);
  Recorder recording(&store);
  RunEngine run(line.settings, recording, line.recorder);
  const RunSummary summary = run.Run();

  const std::string said =
      "The chip was erased and written up to block 255 of 256, and is not programmed: "
      "serial numbers of sequence default used up at 100";
  EXPECT_EQ(line.recorder.Views(0).back().message, said);
  ASSERT_EQ(summary.units.size(), 1u);
  EXPECT_EQ(summary.units[0].heldBack, said);
  EXPECT_EQ(summary.serialsUsedUp, "serial numbers of sequence default used up at 100");
  EXPECT_TRUE(line.recorder.Results(0).empty());
  const auto flash = line.servers[0]->Flash();
  const auto& image = line.settings.image->image.FlashImage;
  EXPECT_TRUE(std::equal(flash.begin(), flash.begin() + 255 * 64, image.begin())) << "written up to the gate";
  EXPECT_FALSE(line.StampOn(0).value_or(0) == 100) << "no number stamped";
}

// A chip the image does not fit is refused before anything is erased, and counted apart from
// the chips that failed: it is the file's doing, not the chip's.
TEST(RunEngine, AChipTheImageDoesNotFitIsCountedApartFromTheFailed) {
  Line line({{.chip = sim::Chip::CY8C22213}});  // 32 blocks; the image has 256
  line.settings.stamp.reset();
  line.settings.count = 1;
  Recorder recording(line.store.get());
  RunEngine run(line.settings, recording, line.recorder);
  const RunSummary summary = run.Run();
  const auto result = line.recorder.Results(0).at(0);
  EXPECT_EQ(result.state, ChipResultState::Failed);
  EXPECT_EQ(result.kind, OutcomeKind::File);
  EXPECT_NE(result.message.find("nothing was erased"), std::string::npos) << result.message;
  const Tally total = summary.Total();
  EXPECT_EQ(total.refused, 1);
  EXPECT_EQ(total.failed, 0);
  EXPECT_FALSE(total.Yield());
  EXPECT_EQ(line.recorder.Views(0).back().refused, 1);
  EXPECT_EQ(line.recorder.Views(0).back().failed, 0);
}

// A job's run refuses a chip of another type before anything is erased, in either way a run
// starts its chips; the unit that holds the right chip goes on.
TEST(RunEngine, AChipOfAnotherTypeThanTheRunsIsRefusedBeforeAnythingIsErased) {
  for (const StartMode mode : {StartMode::Now, StartMode::OnInsertion}) {
    SCOPED_TRACE(mode == StartMode::Now ? "now" : "on insertion");
    Line line({{.chip = sim::Chip::CY8C24223}, {.chip = sim::Chip::CY8C27243}});
    line.settings.mode = mode;
    line.settings.stamp.reset();
    line.settings.count = 2;
    line.settings.expectedChip = "CY8C27243";
    Recorder recording(line.store.get());
    RunEngine run(line.settings, recording, line.recorder);
    run.Run();
    const auto wrong = line.recorder.Results(0).at(0);
    EXPECT_EQ(wrong.state, ChipResultState::Failed);
    EXPECT_EQ(wrong.kind, OutcomeKind::Chip);
    EXPECT_EQ(wrong.chip, "CY8C24223");
    EXPECT_EQ(wrong.message,
              "Nothing was programmed: the chip is a CY8C24223, not the CY8C27243 this run programs");
    for (const auto& command : line.servers[0]->ReceivedCommands())
      EXPECT_TRUE(command[0] == 'c' || command[0] == 'K') << "only identify and reset: " << command[0];
    EXPECT_EQ(line.recorder.Results(1).at(0).state, ChipResultState::Passed);
  }
}

// An identify reply that names no chip (a wrong speed gives such) is no chip: in every way a
// run starts its chips it fails as not identified, with the bytes heard, before a number is
// taken or anything is erased. The unit with a chip it knows goes on.
TEST(RunEngine, AReplyThatNamesNoChipIsNotIdentifiedAndNothingIsErased) {
  const struct {
    const char* name;
    StartMode mode;
    bool stamp;
  } cases[] = {
      {"now", StartMode::Now, false},
      {"now, stamped", StartMode::Now, true},
      {"if present", StartMode::NowIfPresent, true},
      {"on insertion", StartMode::OnInsertion, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimOptions unknown;
    unknown.faults = {{'c', std::nullopt, sim::FaultKind::WrongReply, 0}};
    Line line({unknown, {}});
    line.settings.mode = c.mode;
    if (!c.stamp) line.settings.stamp.reset();
    line.settings.count = 2;
    Recorder recording(line.store.get());
    RunEngine run(line.settings, recording, line.recorder);
    run.Run();
    ASSERT_EQ(line.recorder.Results(0).size(), 1u);
    const auto refused = line.recorder.Results(0).at(0);
    EXPECT_EQ(refused.state, ChipResultState::Failed);
    EXPECT_EQ(refused.kind, OutcomeKind::Chip);
    EXPECT_EQ(refused.chip, "");
    EXPECT_EQ(refused.message,
              "Could not identify chip: the unit answered 0x02 0x03, which names no chip Quorvel programs; "
              "check the speed (--baud)");
    EXPECT_FALSE(refused.serial) << "no number is spent on it";
    for (const auto& command : line.servers[0]->ReceivedCommands())
      EXPECT_TRUE(command[0] == 'c' || command[0] == 'K') << "only identify and reset: " << command[0];
    EXPECT_EQ(line.recorder.Results(1).at(0).state, ChipResultState::Passed);
  }
}

// Each unit's loop starts while the later units are still being set up: every one must run
// on its own port to the end (a sanitizer build sees any loop that reads a moved list).
TEST(RunEngine, EveryUnitOfALargeLineRunsItsOwnLoop) {
  constexpr int kUnits = 17;
  Line line(std::vector<sim::SimOptions>(kUnits, sim::SimOptions{.chip = sim::Chip::None}));
  Recorder recording(line.store.get());
  RunEngine run(line.settings, recording, line.recorder);
  std::thread stopper([&] {
    for (int unit = 0; unit < kUnits; ++unit) line.recorder.WaitForPhase(unit, UnitPhase::Waiting);
    run.Stop();
  });
  const RunSummary summary = run.Run();
  stopper.join();
  ASSERT_EQ(summary.units.size(), static_cast<std::size_t>(kUnits));
  for (int unit = 0; unit < kUnits; ++unit) {
    const auto views = line.recorder.Views(unit);
    ASSERT_EQ(views.size(), 2u) << "unit " << unit;
    EXPECT_EQ(views[0].phase, UnitPhase::Waiting) << "unit " << unit;
    EXPECT_EQ(views[1].phase, UnitPhase::Ended) << "unit " << unit;
    EXPECT_FALSE(line.servers[static_cast<std::size_t>(unit)]->ReceivedCommands().empty())
        << "unit " << unit << " was never asked";
  }
}

TEST(RunEngine, AnEmptySocketIsWaitedOnQuietlyAndStopEndsTheRun) {
  Line line({{.chip = sim::Chip::None}});
  Recorder recording(line.store.get());
  RunEngine run(line.settings, recording, line.recorder);
  std::thread stopper([&] {
    line.recorder.WaitForPhase(0, UnitPhase::Waiting);
    std::this_thread::sleep_for(200ms);  // several polls
    run.Stop();
  });
  const auto start = std::chrono::steady_clock::now();
  const RunSummary summary = run.Run();
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(summary.units[0].tally.passed + summary.units[0].tally.failed, 0);
  const auto views = line.recorder.Views(0);
  // One change to Waiting however many polls, then Stopped: nothing about a missing chip.
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0].phase, UnitPhase::Waiting);
  EXPECT_EQ(views[1].phase, UnitPhase::Ended);
  EXPECT_TRUE(line.store->ChipRecords({}).empty());
}

TEST(RunEngine, StopEndsAChipInProgressAtTheNextExchangeWithTheReset) {
  sim::SimOptions paced;
  paced.pace = true;
  paced.flashWriteMicros = 5000;  // a chip takes seconds
  Line line({paced});
  Recorder recording(line.store.get());
  RunEngine run(line.settings, recording, line.recorder);
  std::thread stopper([&] {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto views = line.recorder.Views(0);
      if (!views.empty() && views.back().step == "Operation: Write" && views.back().position > 10) break;
      std::this_thread::sleep_for(5ms);
    }
    run.Stop();
  });
  const RunSummary summary = run.Run();
  stopper.join();
  EXPECT_EQ(summary.units[0].tally.passed + summary.units[0].tally.failed, 0) << "a stopped chip is neither";
  const auto result = line.recorder.Results(0).at(0);
  EXPECT_EQ(result.state, ChipResultState::Stopped);
  EXPECT_EQ(result.message.rfind("Interrupted before write block ", 0), 0u) << result.message;
  EXPECT_TRUE(result.serial) << "its number stays taken, as stopped";
  const auto commands = line.servers[0]->ReceivedCommands();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.back()[0], 'K') << "the reset ends it";
  int writes = 0;
  for (const auto& command : commands) writes += command[0] == 'x' ? 1 : 0;
  EXPECT_LT(writes, 256);
  const auto records = line.store->ChipRecords({});
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].result.state, ChipResultState::Stopped);
}

// A chip written up to its last block waits there for the run's row, which waits for another
// program's lock on the records file: a stop is obeyed at once all the same, and the chip is
// not finished.
TEST(RunEngine, AStopIsObeyedWhileAChipWaitsForTheRunsRow) {
  Line line(std::vector<sim::SimOptions>(1));
  line.settings.count = 1;
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(line.dir.File("records.db").c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  const auto writes = [&line] {
    int count = 0;
    for (const auto& command : line.servers[0]->ReceivedCommands()) count += command[0] == 'x' ? 1 : 0;
    return count;
  };
  Recorder recording(line.store.get());
  RunEngine run(line.settings, recording, line.recorder);
  std::thread stopper([&] {
    for (const auto giveUp = std::chrono::steady_clock::now() + 30s;
         writes() < 255 && std::chrono::steady_clock::now() < giveUp;)
      std::this_thread::sleep_for(1ms);
    run.Stop();
  });
  auto summary = std::async(std::launch::async, [&run] { return run.Run(); });
  // Well below the 15 s the run's row waits for the lock otherwise.
  if (summary.wait_for(5s) != std::future_status::ready) {
    ADD_FAILURE() << "the stop was not heeded while the chip waited for the run's row";
    sqlite3_close(holder);
    holder = nullptr;
  }
  const RunSummary ended = summary.get();
  stopper.join();
  sqlite3_close(holder);
  EXPECT_FALSE(ended.runNotRecorded.empty());
  EXPECT_EQ(writes(), 255) << "the chip was not finished";
  for (const ChipResult& result : line.recorder.Results(0)) EXPECT_EQ(result.state, ChipResultState::Stopped) << result.message;
}

// The port is a link to the unit's pty, as /dev/serial/by-id names are: the unit goes away
// mid-run and another one takes its place under the same name.
TEST(RunEngine, AUnitThatLosesItsPortNeverStopsTheOthersAndResumesWhenItComesBack) {
  sim::SimOptions vanishing;
  vanishing.chip = sim::Chip::None;
  vanishing.faults = {{'c', std::nullopt, sim::FaultKind::Disconnect, 3}};
  Line line({{.chip = sim::Chip::None}, vanishing});
  const std::string name = line.dir.File("ttyUNIT2");
  std::filesystem::create_symlink(line.servers[1]->DevicePath(), name);
  line.settings.units[1].devicePath = name;
  line.settings.count = 2;
  Recorder recording(line.store.get());
  RunEngine run(line.settings, recording, line.recorder);
  std::thread operatorThread([&] {
    ASSERT_TRUE(line.recorder.WaitForPhase(1, UnitPhase::Offline));
    // The name goes with the unit, as udev takes a by-id link away: left behind, it would point
    // at a freed pty number that another program's new pty may get meanwhile.
    std::filesystem::remove(name);
    line.servers[0]->SetChip(sim::Chip::CY8C27243);  // the other unit works on
    ASSERT_TRUE(line.recorder.WaitForResults(0, 1));
    auto replacement = std::make_unique<sim::SimServer>(sim::SimOptions{});
    std::filesystem::create_symlink(replacement->DevicePath(), name);
    line.servers[1] = std::move(replacement);
  });
  const RunSummary summary = run.Run();
  operatorThread.join();
  EXPECT_EQ(summary.units[0].tally.passed, 1);
  EXPECT_EQ(summary.units[1].tally.passed, 1) << "the unit came back and programmed its chip";
  const auto views = line.recorder.Views(1);
  const bool wentOffline = std::any_of(views.begin(), views.end(), [](const UnitView& v) {
    return v.phase == UnitPhase::Offline && v.kind == OutcomeKind::Link;
  });
  EXPECT_TRUE(wentOffline);
}

}  // namespace
}  // namespace quorvel::production
