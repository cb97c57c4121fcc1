#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/outcome.h"
#include "production_report.h"
#include "records_journal.h"
#include "records_location.h"
#include "records_store.h"

namespace quorvel::cli {

// Which records `report` reads, and what it makes of them.
struct ReportRequest {
  std::string db;  // an SQLite file or a PostgreSQL URI; empty: the settings folder's file
  production::RecordsFor purpose = production::RecordsFor::Production;
  production::RecordsFilter filter;
  std::string picturesFolder;  // the report's pictures go there as SVG files; empty: none
};

// What the records hold. A report only reads: records that are not there are not made.
struct ReportResult {
  // File when the records could not be read, with why (names escaped); nothing else is then
  // filled in.
  OutcomeKind kind = OutcomeKind::Success;
  std::string failure;
  std::string where;  // the records as they may be shown, or "FILE (no records yet)"
  std::vector<production::ChipRecord> records;
  production::ProductionReport report;
  // Results that wait in the records' journal: not yet in the records, nor in this report.
  std::size_t journalWaiting = 0;
  // Lines of the journal that cannot be read: the next run on these records refuses to begin.
  std::vector<production::UnreadableLine> journalUnreadable;
  std::string journalPath;
  std::string journalProblem;  // why the journal could not be looked into
  std::vector<std::string> picturesWritten;
  std::string picturesProblem;  // why the rest of the pictures were not written
};

ReportResult Report(const ReportRequest& request);

// What waits in the records' journal, and what the next run on the records does with it, as
// the report says it beside the sums; empty when nothing waits. Escaped for a terminal.
std::string JournalNote(const ReportResult& result);

}  // namespace quorvel::cli
