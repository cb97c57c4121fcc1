#pragma once

#include <string>

#include "commands.h"

namespace quorvel::cli {

// How `program` runs when it drives several units, writes a production log or speaks JSON.
struct GangRequest {
  std::string file;
  std::string logPath;  // --log: append a CSV row per unit
  bool json = false;    // --json: JSON lines on stdout instead of text
  bool force = false;
  std::string db;       // --db: the records store; empty: the default file
  std::string options;  // the settings as the records keep them
};

// True when the command line asks for a gang run rather than the one-unit program.
bool WantsGangRun(const Context& context, const GangRequest& request);

// Programs every --port at once, one worker each (with --simulate, each port gets a simulated
// unit of its own), shows each unit's progress and result, then a summary table; the exit
// status is that of the first unit that failed, in the order the ports were given. The
// protection and Auto Verify settings come from the context's panel, as the options set it.
void RunGangProgram(Context& context, const GangRequest& request);

}  // namespace quorvel::cli
