#include "gang_run.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <set>
#include <vector>

#include "built_in_simulator.h"
#include "exit_codes.h"
#include "gang_display.h"
#include "gang_program.h"
#include "link/programmer_port.h"
#include "port_argument.h"
#include "production_log.h"
#include "settings/settings_file.h"

namespace quorvel::cli {

namespace {

// The outcome of the first unit that failed, in the order the ports were given.
OutcomeKind FirstFailure(const std::vector<gang::UnitResult>& results) {
  for (const auto& r : results) {
    if (r.succeeded) continue;
    // A unit that ended without a failure, yet not with success, did not program its chip.
    return r.outcome == OutcomeKind::Success ? OutcomeKind::Chip : r.outcome;
  }
  return OutcomeKind::Success;
}

void PrintSummary(std::ostream& out, const std::vector<gang::UnitResult>& results) {
  std::size_t portWidth = 4, chipWidth = 9, resultWidth = 6;
  for (const auto& r : results) {
    portWidth = std::max(portWidth, r.port.size());
    resultWidth = std::max(resultWidth, r.result.size());
  }
  char line[512];
  std::snprintf(line, sizeof line, "%-*s  %-*s  %-*s  %s\n", static_cast<int>(portWidth), "port",
                static_cast<int>(chipWidth), "chip", static_cast<int>(resultWidth), "result",
                "time");
  out << '\n' << line;
  int failed = 0;
  for (const auto& r : results) {
    std::snprintf(line, sizeof line, "%-*s  %-*s  %-*s  %.1f s\n", static_cast<int>(portWidth),
                  r.port.c_str(), static_cast<int>(chipWidth), r.chip.empty() ? "-" : r.chip.c_str(),
                  static_cast<int>(resultWidth), r.result.c_str(), r.seconds);
    out << line;
    failed += r.succeeded ? 0 : 1;
  }
  out << results.size() << (results.size() == 1 ? " unit: " : " units: ")
      << results.size() - failed << " succeeded, " << failed << " failed\n"
      << std::flush;
}

}  // namespace

bool WantsGangRun(const Context& context, const GangRequest& request) {
  return context.options.ports.size() > 1 || !request.logPath.empty() || request.json;
}

void RunGangProgram(Context& context, const GangRequest& request) {
  TerminalPanel& panel = context.panel();
  const CommonOptions& options = context.options;

  // The stored selection decides what is not on the command line, as for one unit.
  SettingsFile settings;
  if (settings.Exists()) settings.ReadPortSelection(panel);
  std::vector<std::string> ports = options.ports;
  if (ports.empty()) {
    const int item = panel.PortSelection();
    ports.push_back("COM" + std::to_string(item >= 0 && item < LiveSettings::kPortCount ? item + 1 : 1));
  }
  if (options.baud != 0) panel.SetSpeedSelection(SpeedItemForBaud(options.baud).value_or(1));
  const int baud = BaudForSpeedItem(panel.SpeedSelection());

  std::set<std::string> seen;
  std::vector<std::unique_ptr<BuiltInSimulator>> simulators;
  std::vector<gang::UnitPort> units;
  for (std::string& port : ports) {
    port = CanonicalPortName(port);
    if (!seen.insert(port).second) {
      panel.Fail(OutcomeKind::Usage, "--port " + port + " is given twice: each unit needs a port of its own");
      return;
    }
    const bool simulatedName = ComPortItem(port) || SimulatedUnitNumber(port);
    if (SimulatedUnitNumber(port) && !options.simulate) {
      panel.Fail(OutcomeKind::Usage, SimulatedUnitWithoutSimulate(port));
      return;
    }
    std::string devicePath;
    if (options.simulate) {
      if (!simulatedName) {
        panel.Fail(OutcomeKind::Usage, SimulateCannotReplace(port));
        return;
      }
      try {
        simulators.push_back(
            std::make_unique<BuiltInSimulator>(*options.simulate, port, options.simulatePace));
      } catch (const ChipCacheError& e) {
        panel.Fail(OutcomeKind::File,
                   "The simulated chip's cache for " + port + " cannot be used: " + e.what());
        return;
      } catch (const std::exception& e) {
        panel.Fail(OutcomeKind::Link, "Could not start the simulator for " + port + ": " + e.what());
        return;
      }
      devicePath = simulators.back()->Unit().DevicePath();
    } else {
      devicePath = ComPortItem(port) ? DevicePathForPort(port) : port;
    }
    units.push_back({port, devicePath, baud});
  }

  gang::ProgramJob job;
  job.hexFile = request.file;
  job.force = request.force;
  job.autoVerify = panel.AutoVerifyChecked();
  job.protectionFromHex = panel.ProtectionFromHexChecked();
  job.protectionLevel = panel.CheckedProtectionLevel();

  std::vector<gang::UnitResult> results;
  if (request.json) {
    GangJsonDisplay display(std::cout, ports);
    results = gang::ProgramAll(units, job, display);
    display.Results(results, ExitCodeFor(FirstFailure(results)));
  } else {
    const auto style = options.quiet                ? GangDisplay::Style::Silent
                       : ::isatty(STDOUT_FILENO)    ? GangDisplay::Style::Board
                                                    : GangDisplay::Style::Lines;
    GangDisplay display(std::cout, style, ports);
    results = gang::ProgramAll(units, job, display);
    display.Finish();
    PrintSummary(std::cout, results);
  }

  if (const OutcomeKind failure = FirstFailure(results); failure != OutcomeKind::Success) {
    int failed = 0;
    for (const auto& r : results) failed += r.succeeded ? 0 : 1;
    panel.Fail(failure, std::to_string(failed) + " of " + std::to_string(results.size()) +
                         (results.size() == 1 ? " unit failed" : " units failed"));
  }
  for (const auto& simulator : simulators) {
    std::string error;
    if (!simulator->KeepChip(error))
      panel.Fail(OutcomeKind::File, "The simulated chip could not be kept for the next run: " + error);
  }
  if (!request.logPath.empty()) {
    std::string error;
    if (!AppendProductionLog(request.logPath, request.file, results, error))
      panel.Fail(OutcomeKind::File, "Could not write the log " + request.logPath + ": " + error);
  }
}

}  // namespace quorvel::cli
