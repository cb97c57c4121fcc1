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
  };
  for (const auto& c : cases) EXPECT_EQ(CsvField(c.text), c.field) << c.text;
}

}  // namespace
}  // namespace quorvel::production
