/*
 * Turns the record-keeping side of a run's summary into failures on the terminal panel. It tests
 * the summary for two separate conditions and says nothing when neither holds.
 */
#include "records_outcome.h"

#include "common/terminal_text.h"

namespace quorvel::cli {

namespace {

// Keeps the noun in step with the count: 1 gives "1 result", 0 gives "0 results".
std::string Results(int count) { return std::to_string(count) + (count == 1 ? " result" : " results"); }

}  // namespace

void ShowRecordsOutcome(TerminalDisplay& panel, const production::RunSummary& summary) {
  const production::Tally total = summary.Total();
  // Without a result left out, the records failed otherwise: they could hand out no number.
  if (!summary.recordsError.empty())
    panel.Fail(OutcomeKind::Records,
               "The run stopped: " +
                   (total.NotRecorded() == 0
                        ? std::string()
                        : Results(total.NotRecorded()) + " could be kept neither in the records nor in their journal (" +
                              std::to_string(total.passedNotRecorded) + " passed, not recorded; " +
                              std::to_string(total.failedNotRecorded) + " failed, not recorded): ") +
                   summary.recordsError);
  // Not an else: a run can stop on a records error and still have results waiting, and then both
  // failures are reported, the stop first. The verb follows the count, so 1 reads "waits" and 2
  // reads "wait".
  if (summary.resultsWaiting > 0)
    panel.Fail(OutcomeKind::Records,
               Results(summary.resultsWaiting) + " could not be written to the records (" +
                   summary.recordsOffline + ") and " + (summary.resultsWaiting == 1 ? "waits" : "wait") +
                   " in " + EscapeForTerminal(summary.journal) +
                   ": the next run or station on these records writes them first");
}

}  // namespace quorvel::cli
