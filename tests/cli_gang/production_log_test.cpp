#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "production_log.h"
#include "temp_dir.h"

namespace quorvel::cli {
namespace {

TEST(ProductionLog, FieldsWithCommasQuotesOrLineBreaksAreQuoted) {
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

TEST(ProductionLog, AnUnwritableLogIsReported) {
  testing::TempDir dir;
  std::string error;
  EXPECT_FALSE(AppendProductionLog(dir.File("no/such/folder/log.csv"), "x.hex", {}, error));
  EXPECT_EQ(error, "No such file or directory");
}

}  // namespace
}  // namespace quorvel::cli
