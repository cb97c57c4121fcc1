/*
 * Builds the report on the production records and words the note about results still in their
 * journal. Report settles where the records are, reads them through a read-only store, looks into
 * the journal and then computes the sums and, if a folder was given, the pictures. Failing to find
 * or read the records ends it early, while a journal problem is stored in the result and the
 * report goes on. JournalNote works from that filled result alone.
 */
#include "records_report.h"

#include <filesystem>
#include <memory>

#include "chart_files.h"
#include "common/terminal_text.h"
#include "postgres_store.h"
#include "records_journal.h"
#include "report_charts.h"

namespace quorvel::cli {

namespace {

// A report only reads, so results that wait in the journal for these records stay there and
// out of the sums; it counts them, so that nobody takes the sums for the whole.
void LookIntoJournal(const std::string& records, ReportResult& result) {
  const production::RecordsJournal journal(production::RecordsJournal::PathFor(records));
  result.journalPath = journal.Path().string();
  try {
    production::JournalContents contents = journal.Waiting();
    result.journalWaiting = contents.entries.size();
    result.journalUnreadable = std::move(contents.unreadable);
  } catch (const production::RecordsError& e) {
    // Waiting threw before the counts were set, so they stay 0 and empty; JournalNote therefore
    // tests this text first.
    result.journalProblem = e.what();
  }
}

}  // namespace

ReportResult Report(const ReportRequest& request) {
  ReportResult result;
  const std::string file =
      request.db.empty() ? production::DefaultRecordsFile(request.purpose).string() : request.db;
  std::error_code ignored;
  // The error_code form of exists returns false instead of throwing, so a path that cannot be
  // examined counts as absent. A PostgreSQL address is no path and skips the test.
  const bool noFile = !production::IsPostgresAddress(request.db) && !std::filesystem::exists(file, ignored);
  // A missing file is a failure only when the user named it; with the default file the report goes
  // on with no records.
  if (noFile && !request.db.empty()) {
    result.kind = OutcomeKind::File;
    result.failure = "Could not read the records: " + EscapeForTerminal(file) + ": no such file";
    return result;
  }
  std::unique_ptr<production::RecordsStore> store;
  result.where = file + " (no records yet)";
  if (!noFile) {
    try {
      store = production::OpenRecordsStore(request.db, production::RecordsAccess::ReadOnly, request.purpose);
      result.records = store->ChipRecords(request.filter);
      result.where = store->Description();
    } catch (const production::RecordsError& e) {
      result.kind = OutcomeKind::File;
      result.failure = "Could not read the records: " + EscapeForTerminal(e.what());
      return result;
    }
  }
  // Done even when no store was opened, so results waiting for a default file that does not exist
  // yet are still counted.
  LookIntoJournal(store ? store->Description() : file, result);
  result.report = production::BuildReport(result.records);
  if (!request.picturesFolder.empty())
    result.picturesWritten = production::SaveChartsAsSvg(
        request.picturesFolder, production::BuildReportCharts(result.records), result.picturesProblem);
  return result;
}

std::string JournalNote(const ReportResult& result) {
  const std::string next = "the next run or station on these records";
  if (!result.journalProblem.empty())
    return EscapeForTerminal("Could not look into the journal: " + result.journalProblem + "; " + next +
                             " cannot begin either until it is seen to");
  const std::size_t waiting = result.journalWaiting;
  const std::string wait = std::to_string(waiting) + (waiting == 1 ? " result waits" : " results wait") + " in " +
                           result.journalPath + ", not yet in these records and not in this report";
  if (result.journalUnreadable.empty())
    return waiting == 0 ? "" : EscapeForTerminal(wait + ": " + next + " writes them in");
  const bool one = result.journalUnreadable.size() == 1;
  const std::string unreadable = production::DescribeUnreadable(result.journalUnreadable);
  // With 2 waiting and 1 unreadable, the note says that 2 results wait, describes the unreadable
  // line and ends with the results being written in only once that line is taken out. With 0
  // waiting, that ending is dropped.
  return EscapeForTerminal((waiting > 0 ? wait + ", and " : "The journal " + result.journalPath + " holds no result: ") +
                           unreadable + "; " + next + " refuses to begin until " +
                           (one ? "that line is" : "those lines are") + " taken out of the journal" +
                           (waiting > 0 ? ", and only then writes the results in" : ""));
}

}  // namespace quorvel::cli
