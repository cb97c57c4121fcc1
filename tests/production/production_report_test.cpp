#include <gtest/gtest.h>

#include "production_report.h"

namespace quorvel::production {
namespace {

ChipRecord Record(const std::string& file, const std::string& port, std::optional<std::int64_t> serial,
                  ChipResultState state, const std::string& message = "", double seconds = 2) {
  ChipRecord record;
  record.filePath = file;
  record.host = "station-1";
  record.result.port = port;
  record.result.serial = serial;
  record.result.state = state;
  record.result.message = state == ChipResultState::Passed ? "Program succesfull" : message;
  record.result.kind = state == ChipResultState::Passed ? "success" : "chip";
  record.result.seconds = state == ChipResultState::Taken ? 0 : seconds;
  return record;
}

TEST(ProductionReport, YieldFailuresAndSerialGapsOverMixedRecords) {
  using S = ChipResultState;
  const std::vector<ChipRecord> records = {
      Record("/a.hex", "COM1", 1, S::Passed),
      Record("/a.hex", "COM2", 2, S::Failed, "Could not write", 1),
      Record("/a.hex", "COM1", 3, S::Passed),
      Record("/b.hex", "COM2", 4, S::Taken),  // the run died here
      Record("/b.hex", "COM2", 7, S::Passed),
      Record("/b.hex", "COM1", 8, S::Stopped, "Interrupted", 1),
      Record("/b.hex", "COM1", std::nullopt, S::Failed, "Could not write", 3),
      Record("/b.hex", "COM1", 9, S::Passed),
  };
  const ProductionReport report = BuildReport(records);
  EXPECT_EQ(report.total.passed, 4);
  EXPECT_EQ(report.total.failed, 3);
  EXPECT_EQ(report.total.pending, 1);
  EXPECT_DOUBLE_EQ(report.total.SecondsPerChip(), (4 * 2 + 1 + 1 + 3) / 7.0);

  ASSERT_EQ(report.byFile.size(), 2u);
  EXPECT_EQ(report.byFile[0].name, "/a.hex");
  EXPECT_EQ(report.byFile[0].passed, 2);
  EXPECT_EQ(report.byFile[0].failed, 1);
  EXPECT_EQ(report.byFile[1].passed, 2);
  EXPECT_EQ(report.byFile[1].failed, 2);
  ASSERT_EQ(report.byUnit.size(), 2u);
  EXPECT_EQ(report.byUnit[0].name, "station-1 COM1");
  EXPECT_EQ(report.byUnit[0].passed, 3);
  EXPECT_EQ(report.byUnit[0].failed, 2);

  ASSERT_EQ(report.failures.size(), 2u);
  EXPECT_EQ(report.failures[0].message, "Could not write");
  EXPECT_EQ(report.failures[0].count, 2);
  EXPECT_EQ(report.failures[1].message, "Interrupted");

  EXPECT_EQ(RangesText(report.serialsHandedOut), "1-4, 7-9");  // 5 and 6 never handed out
  EXPECT_EQ(RangesText(report.serialsPassed), "1, 3, 7, 9");
  ASSERT_EQ(report.serialGaps.size(), 3u);
  EXPECT_EQ(report.serialGaps[0].serial, 2);
  EXPECT_EQ(report.serialGaps[0].message, "Could not write");
  EXPECT_EQ(report.serialGaps[1].serial, 4);
  EXPECT_EQ(report.serialGaps[1].state, S::Taken);
  EXPECT_EQ(report.serialGaps[2].state, S::Stopped);
}

TEST(ProductionReport, NoRecordsMakeAnEmptyReport) {
  const ProductionReport report = BuildReport({});
  EXPECT_EQ(report.total.Chips(), 0);
  EXPECT_DOUBLE_EQ(report.total.Yield(), 0);
  EXPECT_EQ(RangesText(report.serialsHandedOut), "none");
}

}  // namespace
}  // namespace quorvel::production
