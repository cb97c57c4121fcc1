#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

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
  EXPECT_EQ(journal.Waiting().size(), 1u) << "and it still waits";
  EXPECT_EQ(std::filesystem::last_write_time(db_), before);

  request.db = dir_.File("typo.db");
  const ReportResult missing = Report(request);
  EXPECT_EQ(missing.kind, OutcomeKind::File);
  EXPECT_EQ(missing.failure, "Could not read the records: " + request.db + ": no such file");
  EXPECT_FALSE(std::filesystem::exists(request.db));
}

}  // namespace
}  // namespace quorvel::testing
