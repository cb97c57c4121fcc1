#include <gtest/gtest.h>

#include "record_fields.h"

namespace quorvel::production {
namespace {

TEST(RecordFields, CsvFieldsWithCommasQuotesOrLineBreaksAreQuoted) {
  const struct {
    const char* text;
    const char* field;
  } cases[] = {
      {"COM1", "COM1"},
      {"/srv/images/a,b.hex", "\"/srv/images/a,b.hex\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"", ""},
      // What a spreadsheet would run as a formula is text with a leading '.
      {"=1+1.hex", "\"'=1+1.hex\""},
      {"+31 612", "\"'+31 612\""},
      {"-2+3", "\"'-2+3\""},
      {"@SUM(A1)", "\"'@SUM(A1)\""},
      {"\t=1", "\"'\t=1\""},
      {"\r=1", "\"'\r=1\""},
      {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
      {"a=1", "a=1"},
  };
  for (const auto& c : cases) EXPECT_EQ(CsvField(c.text), c.field) << c.text;
}

TEST(RecordFields, OnlyRealDatesAndTimesAreRecordTimes) {
  for (const char* time : {"2026-12-22", "2024-02-29", "2000-02-29", "2026-12-22T06:30", "2026-12-22T23:59:59",
                           "2026-12-22T00:00:00Z", "2026-01-31"})
    EXPECT_TRUE(IsRecordTime(time)) << time;
  for (const char* time : {"2026-13-01", "2026-00-10", "2026-02-29", "1900-02-29", "2026-04-31", "2026-12-00",
                           "2026-12-22T24:00", "2026-12-22T06:60", "2026-12-22T06:30:60", "2026-12-22T06",
                           "2026-12-22T06:30Z", "2026-12-22 06:30", "yesterday", "", "2026-1-01",
                           "2026-12-22T06:30:00+01"})
    EXPECT_FALSE(IsRecordTime(time)) << time;
}

}  // namespace
}  // namespace quorvel::production
