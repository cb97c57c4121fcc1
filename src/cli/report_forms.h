#pragma once

#include <string>
#include <vector>

#include "records_report.h"

namespace quorvel::cli {

// The forms `report` prints a result in, every name from the records escaped for a terminal.

// "Records: WHERE" and the report's lines, without a last line break.
std::string ReportAsText(const ReportResult& result);
// One JSON object on one line.
std::string ReportAsJson(const ReportResult& result);
// A header row and a row per chip record, oldest first.
std::vector<std::string> ReportAsCsv(const ReportResult& result);

}  // namespace quorvel::cli
