#pragma once

#include <memory>
#include <string>
#include <vector>

#include "built_in_simulator.h"
#include "commands.h"
#include "run_engine.h"

namespace quorvel::cli {

// The programmer units of a gang or production run, as the command line names them: every
// --port (else the port conf.inf selects) at the speed --baud or conf.inf gives; with
// --simulate each port gets a simulated unit of its own.
struct LineUnits {
  std::vector<std::string> ports;  // the names as shown, one per unit
  std::vector<production::UnitPort> units;
  std::vector<std::unique_ptr<BuiltInSimulator>> simulators;  // --simulate: one per unit, in order
};

// False, with the user told why, when the ports cannot make a line (a port given twice, a
// name --simulate cannot stand in for, a simulator that does not start).
bool ResolveLineUnits(Context& context, LineUnits& line);

}  // namespace quorvel::cli
