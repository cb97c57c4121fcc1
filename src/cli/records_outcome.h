#pragma once

#include "run_engine.h"
#include "terminal_display.h"

namespace quorvel::cli {

// What became of a run's records, as every face of `program` ends with it: results that wait
// in the journal because the records stayed away, and chips whose result could be kept
// nowhere. Each is a failure of the records' kind, with its own exit status.
void ShowRecordsOutcome(TerminalDisplay& panel, const production::RunSummary& summary);

}  // namespace quorvel::cli
