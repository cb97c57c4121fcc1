#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "records_journal.h"
#include "records_report.h"
#include "records_store.h"
#include "report_forms.h"
#include "temp_dir.h"

namespace quorvel::testing {
namespace {

using cli::Report;
using cli::ReportRequest;
using cli::ReportResult;
using production::ChipResult;
using production::ChipResultState;

ChipResult Chip(const std::string& port, ChipResultState state, double seconds) {
  ChipResult result;
  result.time = "2026-12-24T10:00:00Z";
  result.port = port;
  result.chip = "CY8C27243";
  result.state = state;
  result.kind = state == ChipResultState::Passed ? OutcomeKind::Success : OutcomeKind::Chip;
  result.message = state == ChipResultState::Passed ? "Program succesfull" : "Checksum error";
  result.seconds = seconds;
  return result;
}

// Two lots on one line: lot A passed two chips and failed one, lot B passed one and had one
// stopped. The settings folder is the test's own, so the records' journal is too.
class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", dir_.File("config").c_str(), 1);
    auto store = production::OpenRecordsStore(db_);
    production::RunInfo run;
    run.startedAt = "2026-12-24T09:59:00Z";
    run.host = "line";
    run.filePath = "/jobs/fan.hex";
    run.lot = "A";
    const auto a = store->BeginRun(run);
    store->RecordResult(a, Chip("COM1", ChipResultState::Passed, 1));
    store->RecordResult(a, Chip("COM2", ChipResultState::Passed, 2));
    store->RecordResult(a, Chip("COM1", ChipResultState::Failed, 3));
    run.lot = "B";
    const auto b = store->BeginRun(run);
    store->RecordResult(b, Chip("COM1", ChipResultState::Passed, 4));
    store->RecordResult(b, Chip("COM2", ChipResultState::Stopped, 5));
    lotB_ = b;
  }
  void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

  TempDir dir_;
  std::string db_ = dir_.File("records.db");
  std::int64_t lotB_ = 0;
};

// The filter reaches the records: the sums, the records and the text are those of the lot
// asked for, and a stopped chip is counted apart from the yield.
TEST_F(ReportTest, AFilterReportsOnlyTheRecordsItLetsThrough) {
  struct Case {
    std::string lot;
    int passed, failed, stopped;
    std::size_t records;
  };
  const Case cases[] = {{"", 3, 1, 1, 5}, {"A", 2, 1, 0, 3}, {"B", 1, 0, 1, 2}, {"C", 0, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("lot " + c.lot);
    ReportRequest request;
    request.db = db_;
    request.filter.lot = c.lot;
    const ReportResult result = Report(request);
    ASSERT_EQ(result.kind, OutcomeKind::Success) << result.failure;
    EXPECT_EQ(result.where, db_);
    EXPECT_EQ(result.records.size(), c.records);
    for (const auto& record : result.records) EXPECT_TRUE(c.lot.empty() || record.lot == c.lot) << record.lot;
    const production::Tally& total = result.report.total.tally;
    EXPECT_EQ(total.passed, c.passed);
    EXPECT_EQ(total.failed, c.failed);
    EXPECT_EQ(total.stopped, c.stopped);
    const std::string text = cli::ReportAsText(result);
    EXPECT_EQ(text.rfind("Records: " + db_ + "\n", 0), 0u) << text;
    EXPECT_NE(text.back(), '\n');
    EXPECT_EQ(cli::ReportAsCsv(result).size(), c.records + 1) << "a header and a row a chip";
  }
}

// A result that waits in the journal is counted as waiting and stays out of the sums; the
// records are only read, and a records file that is not there is a failure, never made.
TEST_F(ReportTest, WaitingResultsAreCountedApartAndNothingIsWritten) {
  production::RecordsJournal journal(production::RecordsJournal::PathFor(db_));
  journal.Append({lotB_, Chip("COM1", ChipResultState::Passed, 1)});
  ReportRequest request;
  request.db = db_;
  const auto before = std::filesystem::last_write_time(db_);
  const ReportResult result = Report(request);
  EXPECT_EQ(result.journalWaiting, 1u);
  EXPECT_EQ(result.journalPath, journal.Path().string());
  EXPECT_EQ(result.report.total.tally.passed, 3) << "the waiting result is not in the sums";
  EXPECT_EQ(journal.Waiting().entries.size(), 1u) << "and it still waits";
  EXPECT_EQ(std::filesystem::last_write_time(db_), before);

  request.db = dir_.File("typo.db");
  const ReportResult missing = Report(request);
  EXPECT_EQ(missing.kind, OutcomeKind::File);
  EXPECT_EQ(missing.failure, "Could not read the records: " + request.db + ": no such file");
  EXPECT_FALSE(std::filesystem::exists(request.db));
}

// The report says what the next run on the records does with the journal: writes its results
// in, or refuses to begin while the journal holds a line it cannot read, or cannot look into it.
TEST(JournalNote, SaysWhatTheNextRunDoesWithTheJournal) {
  struct Case {
    std::string name;
    std::size_t waiting;
    std::vector<production::UnreadableLine> unreadable;
    std::string problem;
    std::string note;
  };
  const production::UnreadableLine cut{3, "it is cut short"};
  const production::UnreadableLine changed{4, "its checksum does not match: it was changed after it was written"};
  const Case cases[] = {
      {"nothing waits", 0, {}, "", ""},
      {"results wait", 2, {}, "",
       "2 results wait in /cfg/j, not yet in these records and not in this report: the next run or station on "
       "these records writes them in"},
      {"a result waits behind a line cut short", 1, {cut}, "",
       "1 result waits in /cfg/j, not yet in these records and not in this report, and line 3 cannot be read: it is "
       "cut short; the next run or station on these records refuses to begin until that line is taken out of the "
       "journal, and only then writes the results in"},
      {"only lines that cannot be read", 0, {cut, changed}, "",
       "The journal /cfg/j holds no result: 2 lines cannot be read: line 3: it is cut short; line 4: its checksum "
       "does not match: it was changed after it was written; the next run or station on these records refuses to "
       "begin until those lines are taken out of the journal"},
      {"a journal that cannot be looked into", 0, {}, "the journal /cfg/j: is not a regular file",
       "Could not look into the journal: the journal /cfg/j: is not a regular file; the next run or station on "
       "these records cannot begin either until it is seen to"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReportResult result;
    result.journalPath = "/cfg/j";
    result.journalWaiting = c.waiting;
    result.journalUnreadable = c.unreadable;
    result.journalProblem = c.problem;
    EXPECT_EQ(cli::JournalNote(result), c.note);
  }
}

}  // namespace
}  // namespace quorvel::testing
