/*
 * Checks how chip records are summed up into a report, how that report reads as text, and how
 * names with numbers in them are sorted. Most tests build records with Record, pass them to
 * BuildReport and compare either the report's fields or parts of what ReportText makes of it. The
 * expected numbers follow from the few records at the top of each test, so changing a record means
 * working them out again.
 */
#include <gtest/gtest.h>

#include "natural_order.h"
#include "production_report.h"
#include "report_text.h"

namespace quorvel::production {
namespace {

// Fills in a record with only what the reports need. A passed chip gets a fixed message whatever
// the caller gives, and a taken one gets 0 seconds, as it has no result to time. Whatever did not
// pass is of kind Chip, so a test that needs another kind sets it afterwards.
ChipRecord Record(const std::string& file, const std::string& port, std::optional<std::int64_t> serial,
                  ChipResultState state, const std::string& message = "", double seconds = 2) {
  ChipRecord record;
  record.filePath = file;
  record.host = "station-1";
  record.result.port = port;
  record.result.serial = serial;
  // Without a serial number there is no sequence it could have come from.
  if (serial) record.result.sequence = "default";
  record.result.state = state;
  record.result.message = state == ChipResultState::Passed ? "Program succesfull" : message;
  record.result.kind = state == ChipResultState::Passed ? OutcomeKind::Success : OutcomeKind::Chip;
  record.result.seconds = state == ChipResultState::Taken ? 0 : seconds;
  return record;
}

TEST(ProductionReport, YieldFailuresAndSerialGapsOverMixedRecords) {
  using S = ChipResultState;
  // Nine records: four passed, two failed, one stopped and one taken, over two files and two
  // ports. One failure has no serial number, so it counts in the yield but not among the serials.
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
  EXPECT_EQ(report.total.tally.passed, 4);
  EXPECT_EQ(report.total.tally.failed, 2);
  EXPECT_EQ(report.total.tally.stopped, 1);
  EXPECT_EQ(report.total.pending, 1);
  // A stopped chip neither passed nor failed: 4 of 6, not 4 of 7.
  EXPECT_DOUBLE_EQ(*report.total.tally.Yield(), 4 / 6.0);
  // The taken record is left out of both sums: four passes of 2 s and 1, 1 and 3 s for the others
  // make 13 s over 7 chips.
  EXPECT_DOUBLE_EQ(report.total.SecondsPerChip(), (4 * 2 + 1 + 1 + 3) / 7.0);

  ASSERT_EQ(report.byFile.size(), 2u);
  EXPECT_EQ(report.byFile[0].name, "/a.hex");
  EXPECT_EQ(report.byFile[0].tally.passed, 2);
  EXPECT_EQ(report.byFile[0].tally.failed, 1);
  EXPECT_EQ(report.byFile[1].tally.passed, 2);
  EXPECT_EQ(report.byFile[1].tally.failed, 1);
  EXPECT_EQ(report.byFile[1].tally.stopped, 1);
  ASSERT_EQ(report.byUnit.size(), 2u);
  // COM1 passed serials 1, 3 and 9, failed the chip without a number and was stopped at 8.
  EXPECT_EQ(report.byUnit[0].name, "station-1 COM1");
  EXPECT_EQ(report.byUnit[0].tally.passed, 3);
  EXPECT_EQ(report.byUnit[0].tally.failed, 1);
  EXPECT_EQ(report.byUnit[0].tally.stopped, 1);

  // Only what failed is a failure: the stop's doing is not the chip's.
  ASSERT_EQ(report.failures.size(), 1u);
  EXPECT_EQ(report.failures[0].message, "Could not write");
  // Both failures have the same message, so they share one entry, although they come from
  // different files and ports.
  EXPECT_EQ(report.failures[0].count, 2);

  EXPECT_EQ(RangesText(report.serialsHandedOut), "1-4, 7-9");  // 5 and 6 never handed out
  EXPECT_EQ(RangesText(report.serialsPassed), "1, 3, 7, 9");
  // A gap is a number handed out that did not end in a pass: 2 failed, 4 was only taken, 8 was
  // stopped. 5 and 6 are no gaps, as no record has them.
  ASSERT_EQ(report.serialGaps.size(), 3u);
  EXPECT_EQ(report.serialGaps[0].serial, 2);
  EXPECT_EQ(report.serialGaps[0].message, "Could not write");
  EXPECT_EQ(report.serialGaps[1].serial, 4);
  EXPECT_EQ(report.serialGaps[1].state, S::Taken);
  EXPECT_EQ(report.serialGaps[2].state, S::Stopped);
}

// Two products' sequences hand out the same numbers: each sequence's ranges stand apart.
TEST(ProductionReport, TheNumbersOfEachSequenceStandApart) {
  using S = ChipResultState;
  std::vector<ChipRecord> records = {
      Record("/fan.hex", "COM1", 1, S::Passed), Record("/fan.hex", "COM1", 2, S::Passed),
      Record("/blink.hex", "COM2", 1, S::Passed), Record("/blink.hex", "COM2", 2, S::Failed, "Could not write"),
      Record("/blink.hex", "COM2", 3, S::Passed),
  };
  // Record puts each numbered chip in "default", so the three of /blink.hex are moved to their own
  // sequence here.
  for (int i = 2; i < 5; ++i) records[static_cast<std::size_t>(i)].result.sequence = "blink";
  const ProductionReport report = BuildReport(records);
  // The sequences come by name, not in the order of the records: "default" was first there.
  // Numbers 1 and 2 appear in both and are not merged.
  EXPECT_EQ(RangesText(report.serialsHandedOut), "blink 1-3; default 1-2");
  EXPECT_EQ(RangesText(report.serialsPassed), "blink 1, 3; default 1-2");
  const std::string text = ReportText(report);
  EXPECT_NE(text.find("Serial numbers handed out: blink 1-3; default 1-2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n  blink 2 failed: Could not write\n"), std::string::npos) << text;
}

TEST(ProductionReport, NoRecordsMakeAnEmptyReport) {
  const ProductionReport report = BuildReport({});
  EXPECT_EQ(report.total.Chips(), 0);
  // With no chip passed or failed there is nothing to divide by, so the yield is absent rather
  // than 0.
  EXPECT_EQ(report.total.tally.Yield(), std::nullopt);
  EXPECT_EQ(RangesText(report.serialsHandedOut), "none");
}

// The text both the CLI and the station show: a run that failed nothing has a yield of 100 %
// however many chips it stopped, and one that only stopped chips has none.
TEST(ProductionReport, TheTextCountsStoppedChipsApartFromTheYield) {
  using S = ChipResultState;
  // The stopped count appears only when it is not 0, and so does the note on taken chips. Stopped
  // chips do count in the time: 2 s and 1 s make 1.50 s a chip. Taken ones do not, so the third
  // case has 2 chips, not 3.
  const struct {
    std::vector<ChipRecord> records;
    const char* firstLine;
  } cases[] = {
      {{Record("/a.hex", "COM1", 1, S::Passed), Record("/a.hex", "COM2", 2, S::Stopped, "Interrupted", 1)},
       "Chips: 2 (1 passed, 0 failed, 1 stopped, yield 100.0 %, 1.50 s a chip)\n"},
      {{Record("/a.hex", "COM1", 1, S::Stopped, "Interrupted", 1)},
       "Chips: 1 (0 passed, 0 failed, 1 stopped, no yield, 1.00 s a chip)\n"},
      {{Record("/a.hex", "COM1", 1, S::Passed), Record("/a.hex", "COM1", 2, S::Failed, "Could not write"),
        Record("/a.hex", "COM1", 3, S::Taken)},
       "Chips: 2 (1 passed, 1 failed, yield 50.0 %, 2.00 s a chip, 1 taken without a result)\n"},
      {{}, "Chips: 0 (0 passed, 0 failed, no yield, 0.00 s a chip)\n"},
  };
  for (const auto& c : cases) {
    const std::string text = ReportText(BuildReport(c.records));
    // The + 1 keeps the newline, so anything added at the end of the first line fails the
    // comparison too.
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), c.firstLine);
  }
  const std::string text = ReportText(BuildReport(cases[0].records));
  EXPECT_NE(text.find("\n  /a.hex: 1 passed, 0 failed, 1 stopped, yield 100.0 %"), std::string::npos) << text;
  // The stopped chip's number is still listed as a gap, though the report has no section of
  // failures.
  EXPECT_NE(text.find("\n  2 stopped: Interrupted\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Failures:"), std::string::npos) << text;
}

// A chip refused because the image does not fit it (failed, of kind file, before anything was
// erased) failed through no fault of its own: counted apart, in no yield and among no failures.
TEST(ProductionReport, AChipTheImageDoesNotFitIsCountedApartFromTheYield) {
  using S = ChipResultState;
  ChipRecord refused = Record("/a.hex", "COM2", 3, S::Failed,
                              "/a.hex holds 256 blocks of data, but the CY8C22213 has only 32: nothing was erased");
  // The kind alone sets this chip apart: its state is Failed, like that of the chip before it.
  refused.result.kind = OutcomeKind::File;
  const ProductionReport report = BuildReport(
      {Record("/a.hex", "COM1", 1, S::Passed), Record("/a.hex", "COM1", 2, S::Failed, "Could not write"), refused});
  EXPECT_EQ(report.total.tally.refused, 1);
  EXPECT_EQ(report.total.tally.failed, 1);
  // Refused chips count among the chips, while the yield stays 1 of 2.
  EXPECT_EQ(report.total.Chips(), 3);
  ASSERT_EQ(report.failures.size(), 1u);
  EXPECT_EQ(report.failures[0].message, "Could not write");
  const std::string text = ReportText(report);
  EXPECT_EQ(text.substr(0, text.find('\n') + 1),
            "Chips: 3 (1 passed, 1 failed, 1 refused, yield 50.0 %, 2.00 s a chip)\n");
  // COM2 had only the refused chip, so neither a pass nor a failure is left to make a yield from.
  EXPECT_NE(text.find("\n  station-1 COM2: 0 passed, 0 failed, 1 refused, no yield"), std::string::npos) << text;
}

// Runs of jobs, lots and operators are summed up by each, and by "none" for the runs without; records
// that had none of either show no such table.
TEST(ProductionReport, JobsAndLotsHaveTablesOfTheirOwnWhenRunsHadThem) {
  using S = ChipResultState;
  // Takes the record by value and returns the changed copy, so each call below can wrap a fresh
  // Record.
  const auto of = [](ChipRecord record, const std::string& job, const std::string& checksum,
                     const std::string& lot) {
    record.jobName = job;
    record.jobChecksum = checksum;
    record.lot = lot;
    record.operatorName = "Ann";
    return record;
  };
  const std::vector<ChipRecord> records = {
      of(Record("/line-a.qjob", "COM1", 1, S::Passed), "line-a", "086ca620", "L-118"),
      of(Record("/line-a.qjob", "COM2", 2, S::Failed, "Could not write"), "line-a", "086ca620", "L-118"),
      of(Record("/line-a.qjob", "COM1", 3, S::Passed), "line-a", "086ca620", "L-119"),
      of(Record("/line-b.qjob", "COM1", 10, S::Passed), "line-b", "77e0a1b2", "L-119"),
      Record("/a.hex", "COM1", std::nullopt, S::Passed),
  };
  const std::string text = ReportText(BuildReport(records));
  // Searched for as one piece, so the order of the tables and of their lines is checked as well,
  // with "none" last in each. The same five chips are divided anew every time: line-a passed 2 of
  // 3 (66.7 %), lot L-118 1 of 2, and Ann 3 of 4 across both jobs.
  EXPECT_NE(text.find("By job:\n"
                      "  line-a (job checksum 086ca620): 2 passed, 1 failed, yield 66.7 %, 2.00 s a chip\n"
                      "  line-b (job checksum 77e0a1b2): 1 passed, 0 failed, yield 100.0 %, 2.00 s a chip\n"
                      "  none: 1 passed, 0 failed, yield 100.0 %, 2.00 s a chip\n"
                      "By lot:\n"
                      "  L-118: 1 passed, 1 failed, yield 50.0 %, 2.00 s a chip\n"
                      "  L-119: 2 passed, 0 failed, yield 100.0 %, 2.00 s a chip\n"
                      "  none: 1 passed, 0 failed, yield 100.0 %, 2.00 s a chip\n"
                      "By operator:\n"
                      "  Ann: 3 passed, 1 failed, yield 75.0 %, 2.00 s a chip\n"
                      "  none: 1 passed, 0 failed, yield 100.0 %, 2.00 s a chip\n"),
            std::string::npos)
      << text;

  const std::string plain = ReportText(BuildReport({Record("/a.hex", "COM1", 1, S::Passed)}));
  EXPECT_EQ(plain.find("By job:"), std::string::npos) << plain;
  EXPECT_EQ(plain.find("By lot:"), std::string::npos) << plain;
  EXPECT_EQ(plain.find("By operator:"), std::string::npos) << plain;
}

TEST(ProductionReport, UnitsComeInTheOrderAPersonCountsThem) {
  using S = ChipResultState;
  std::vector<ChipRecord> records;
  // Given out of order on purpose. Compared character by character, SIM10 would come before SIM2
  // and ttyUSB10 before ttyUSB9.
  for (const char* port : {"SIM10", "SIM2", "/dev/ttyUSB10", "SIM1", "/dev/ttyUSB9"})
    records.push_back(Record("/a.hex", port, std::nullopt, S::Passed));
  std::vector<std::string> names;
  for (const YieldLine& line : BuildReport(records).byUnit) names.push_back(line.name);
  EXPECT_EQ(names, (std::vector<std::string>{"station-1 /dev/ttyUSB9", "station-1 /dev/ttyUSB10",
                                             "station-1 SIM1", "station-1 SIM2", "station-1 SIM10"}));
}

TEST(NaturalOrder, NumbersCompareAsNumbers) {
  struct Case {
    const char* a;
    const char* b;
    bool less;
  };
  // Equal names are not less than each other, as a sort requires. A leading zero does not make 01
  // greater than 2, a name that is the start of another comes first, and a2b10 against a2b9 is
  // decided by the second number. The last pair is too large for a signed 64-bit integer, so the
  // digits cannot simply be converted to one.
  for (const Case& c : {Case{"SIM2", "SIM10", true}, Case{"SIM10", "SIM2", false}, Case{"SIM1", "SIM1", false},
                        Case{"SIM01", "SIM2", true}, Case{"SIM", "SIM1", true}, Case{"COM9", "SIM1", true},
                        Case{"a2b10", "a2b9", false}, Case{"99999999999999999999x", "100000000000000000000", true}})
    EXPECT_EQ(NaturalLess(c.a, c.b), c.less) << c.a << " < " << c.b;
}

}  // namespace
}  // namespace quorvel::production
