// A run holds the serial numbers it takes by a lease: a later run records the numbers of a run
// that died without their results as stopped, and leaves a live run's numbers alone.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "production_report.h"
#include "record_fields.h"
#include "recorder.h"
#include "records_backends.h"
#include "records_journal.h"
#include "records_schema.h"
#include "report_text.h"

namespace quorvel::production {
namespace {

// A station in a process of its own: it begins a run, takes a number of sequence "default"
// (and leaves the chip's pass waiting in `journal`, when given, as records that went away
// would), then waits to be killed between taking and recording.
class StationProcess {
 public:
  StationProcess(const std::string& target, std::int64_t start, const std::string& journal = "") {
    int channel[2];
    if (::pipe(channel) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::close(channel[0]);
      try {
        auto store = OpenRecordsStore(target);
        const std::int64_t run = store->BeginRun(SomeRun());
        const std::int64_t serial = store->TakeSerial(run, "COM1", Starting(start));
        if (!journal.empty()) RecordsJournal(journal).Append({run, Result(UtcNow(), ChipResultState::Passed, serial)});
        const std::string taken = std::to_string(serial) + "\n";
        if (::write(channel[1], taken.data(), taken.size()) < 0) std::_Exit(1);
        for (;;) ::pause();  // with its records open, as a station at work
      } catch (const std::exception& e) {
        std::fprintf(stderr, "station: %s\n", e.what());
        std::_Exit(1);
      }
    }
    ::close(channel[1]);
    pollfd ready{channel[0], POLLIN, 0};
    char text[32] = {};
    if (::poll(&ready, 1, 15000) == 1 && ::read(channel[0], text, sizeof text - 1) > 0) serial_ = std::atoll(text);
    ::close(channel[0]);
  }
  ~StationProcess() { Kill(); }

  pid_t Pid() const { return pid_; }
  std::int64_t Serial() const { return serial_; }  // 0 when it took none

  // As SIGKILL, a second Ctrl-C or a power cut would end it.
  void Kill() {
    if (pid_ <= 0 || ended_) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    ended_ = true;
  }

 private:
  pid_t pid_ = 0;
  bool ended_ = false;
  std::int64_t serial_ = 0;
};

ChipResult RecordOf(RecordsStore& store, std::int64_t serial) {
  for (const ChipRecord& record : store.ChipRecords({}))
    if (record.result.serial == serial) return record.result;
  ADD_FAILURE() << "no record of " << serial;
  return {};
}

std::string ProcessEnded(pid_t pid) {
  return "No result: the process that took the number (" + std::to_string(pid) + " on " + HostName() +
         ") ended without one";
}

TEST_P(RecordsStoreTest, ANumberOfAStationKilledHardIsStoppedByTheNextRunAndNeverHandedOutAgain) {
  StationProcess station(target_, 40);
  ASSERT_EQ(station.Serial(), 40);
  // While the station lives, on this host, its number stays its own, however old its lease.
  RawSql(target_, "UPDATE runs SET lease_until = 1000");
  Open()->BeginRun(SomeRun());
  EXPECT_EQ(RecordOf(*Open(), 40).state, ChipResultState::Taken);

  station.Kill();
  auto store = Open();
  const std::int64_t run = store->BeginRun(SomeRun());
  const ChipResult stopped = RecordOf(*store, 40);
  EXPECT_EQ(stopped.state, ChipResultState::Stopped);
  EXPECT_EQ(stopped.kind, OutcomeKind::Link);
  EXPECT_EQ(stopped.message, ProcessEnded(station.Pid()));
  EXPECT_EQ(store->TakeSerial(run, "COM1", Starting(40)), 41);

  // The report counts it as stopped, apart from the yield, and names it among the gaps.
  const ProductionReport report = BuildReport(store->ChipRecords({}));
  EXPECT_EQ(report.total.tally.stopped, 1);
  EXPECT_EQ(report.total.pending, 1);  // 41, just taken
  EXPECT_NE(ReportText(report).find("  40 stopped: " + ProcessEnded(station.Pid()) + "\n"), std::string::npos)
      << ReportText(report);
}

// Which runs' numbers a later run takes for stopped, by who holds their lease and when it ends.
TEST_P(RecordsStoreTest, ALeaseIsKeptWhileItsProcessLivesOnThisHostOrItsTimeLastsOnAnother) {
  const std::string clock(RecordsClock(Postgres() ? SqlDialect::Postgres : SqlDialect::Sqlite));
  const std::string pid = std::to_string(::getpid());
  const struct {
    const char* holder;
    std::string lease;  // what the run's lease becomes
    std::string stoppedAs;  // the message of its number once stopped; empty: it stays taken
  } cases[] = {
      {"this process, its lease's time run out", "lease_until = 1000", ""},
      {"another host, its lease still good", "lease_host = 'line-2', lease_until = " + clock + " + 60", ""},
      {"another host, its lease run out", "lease_host = 'line-2', lease_until = 1000",
       "No result: the run that took the number (process " + pid + " on line-2) held it until "
       "1970-01-01T00:16:40Z"},
      {"this host's name under another boot, its lease run out", "lease_system = 'another boot', lease_until = 1000",
       "No result: the run that took the number (process " + pid + " on " + HostName() +
           ") held it until 1970-01-01T00:16:40Z"},
      {"this host, its process id now another process's", "lease_started = '1'",
       "No result: the process that took the number (" + pid + " on " + HostName() + ") ended without one"},
      {"a run that ended", "lease_pid = NULL, lease_until = 1000",
       "No result: the run that took the number (on " + HostName() + ") held it until "
       "1970-01-01T00:16:40Z"},
      {"a run an older Quorvel began after the upgrade",
       "lease_host = NULL, lease_system = NULL, lease_pid = NULL, lease_started = NULL, lease_until = NULL", ""},
  };
  std::map<std::int64_t, std::size_t> caseOf;
  {
    auto stations = Open();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const std::int64_t run = stations->BeginRun(SomeRun());
      caseOf[stations->TakeSerial(run, "COM1", Starting(1))] = i;
      RawSql(target_, "UPDATE runs SET " + cases[i].lease + " WHERE id = " + std::to_string(run));
    }
  }
  auto store = Open();
  store->BeginRun(SomeRun());
  for (const auto& [serial, i] : caseOf) {
    SCOPED_TRACE(cases[i].holder);
    const ChipResult record = RecordOf(*store, serial);
    EXPECT_EQ(record.state, cases[i].stoppedAs.empty() ? ChipResultState::Taken : ChipResultState::Stopped);
    EXPECT_EQ(record.message, cases[i].stoppedAs);
  }
}

// Seen from another host a run's lease lasts while the run renews it, by its own renewal or by
// a take; once the run's records are closed, its numbers still taken are stopped.
TEST_P(RecordsStoreTest, ARunRenewsItsLeaseWhileItGoesOnAndEndsItWhenItCloses) {
  auto station = Open();
  const std::int64_t run = station->BeginRun(SomeRun());
  station->TakeSerial(run, "COM1", Starting(40));
  const auto stateAfterAnotherRun = [&](std::int64_t serial) {
    auto other = Open();
    other->BeginRun(SomeRun());
    return RecordOf(*other, serial).state;
  };
  const std::string runOut = "UPDATE runs SET lease_host = 'line-2', lease_until = 1000 WHERE id = " + std::to_string(run);

  RawSql(target_, runOut);
  station->RenewLease(run);
  EXPECT_EQ(stateAfterAnotherRun(40), ChipResultState::Taken);
  RawSql(target_, runOut);
  EXPECT_EQ(station->TakeSerial(run, "COM2", Starting(40)), 41);
  EXPECT_EQ(stateAfterAnotherRun(40), ChipResultState::Taken);
  EXPECT_EQ(stateAfterAnotherRun(41), ChipResultState::Taken);

  station->Close();
  EXPECT_EQ(stateAfterAnotherRun(40), ChipResultState::Stopped);
  EXPECT_EQ(stateAfterAnotherRun(41), ChipResultState::Stopped);
}

// The station passed its chip while its records were away and was killed with the pass in its
// journal; a run with another journal then stopped the number. The station's next run writes
// its journal out: the chip is recorded as it really ended, never left stopped.
TEST_P(RecordsStoreTest, APassWaitingInAJournalCompletesItsNumberStoppedMeanwhile) {
  const std::string journal = dir_.File("station-journal");
  StationProcess station(target_, 40, journal);
  ASSERT_EQ(station.Serial(), 40);
  station.Kill();
  {
    auto store = Open();
    Recorder recorder(store.get(), dir_.File("another-journal"));
    recorder.BeginRun(SomeRun());
    EXPECT_EQ(RecordOf(*store, 40).state, ChipResultState::Stopped);
  }
  auto store = Open();
  Recorder recorder(store.get(), journal);
  recorder.BeginRun(SomeRun());
  const ChipResult passed = RecordOf(*store, 40);
  EXPECT_EQ(passed.state, ChipResultState::Passed);
  EXPECT_EQ(passed.message, "Program succesfull");
  EXPECT_FALSE(std::filesystem::exists(journal));
  EXPECT_EQ(recorder.TakeSerial("COM1", Starting(40)), 41);
}

}  // namespace
}  // namespace quorvel::production
