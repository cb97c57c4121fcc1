/*
 * Reports each problem found in a file and decides whether the command may go on.
 */
#include "preflight.h"


namespace quorvel::cli {

bool ShowPreflightProblems(Context& context, const std::vector<std::string>& problems, bool force,
                           const std::string& refusal) {
  TerminalDisplay& panel = context.panel();
  for (const std::string& problem : problems) {
    if (force)
      panel.Note(problem + " (--force: going on)");
    else
      panel.Fail(OutcomeKind::File, problem);
  }
  // The loop has run to its end by now, so a refused user sees all the problems at once.
  if (problems.empty() || force) return true;
  panel.Note(refusal + ". --force goes on all the same.");
  return false;
}

}  // namespace quorvel::cli
