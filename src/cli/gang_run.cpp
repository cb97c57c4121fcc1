#include "gang_run.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <vector>

#include "common/system_texts.h"
#include "exit_codes.h"
#include "gang_display.h"
#include "gang_program.h"
#include "line_units.h"
#include "preflight.h"
#include "production_log.h"
#include "run_records.h"
#include "stop_signals.h"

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
  TerminalDisplay& panel = context.panel();
  MemoryControls& controls = context.controls();
  const CommonOptions& options = context.options;
  if (!request.logPath.empty()) {
    std::string error;
    if (!CheckProductionLog(request.logPath, error)) {
      panel.Fail(OutcomeKind::File, "Could not write the log " + request.logPath + ": " + error);
      return;
    }
  }
  if (!PreflightFileForUnits(context, request.file, request.force)) return;
  // Before the simulators' threads start, so that only the watcher takes these signals.
  std::atomic<bool> stop{false};
  StopSignals signals([&stop] { stop = true; });
  LineUnits line;
  if (!ResolveLineUnits(context, line)) return;
  const std::vector<std::string>& ports = line.ports;
  const std::vector<gang::UnitPort>& units = line.units;

  gang::ProgramJob job;
  job.hexFile = request.file;
  job.force = request.force;
  job.autoVerify = controls.AutoVerifyChecked();
  job.protectionFromHex = controls.ProtectionFromHexChecked();
  job.protectionLevel = controls.CheckedProtectionLevel();
  job.stop = &stop;

  RunRecords records(panel);
  if (!records.Open(request.db)) return;
  records.Begin(request.file, request.options);
  const auto record = [&records](const gang::UnitResult& result) { records.Record(result); };

  std::vector<gang::UnitResult> results;
  if (request.json) {
    GangJsonDisplay display(std::cout, ports);
    results = gang::ProgramAll(units, job, display, record);
    display.Results(results, ExitCodeFor(FirstFailure(results)));
  } else {
    const auto style = options.quiet                ? GangDisplay::Style::Silent
                       : ::isatty(STDOUT_FILENO)    ? GangDisplay::Style::Board
                                                    : GangDisplay::Style::Lines;
    GangDisplay display(std::cout, style, ports);
    results = gang::ProgramAll(units, job, display, record);
    display.Finish();
    PrintSummary(std::cout, results);
  }

  int interrupted = 0;
  for (const auto& r : results) interrupted += r.interrupted ? 1 : 0;
  if (interrupted > 0) {
    panel.EndInterrupted(signals.Received(), std::string(texts::kInterrupted) + ": " +
                                                 std::to_string(interrupted) + " of " +
                                                 std::to_string(results.size()) +
                                                 (results.size() == 1 ? " unit" : " units") +
                                                 " stopped before the end");
  } else if (const OutcomeKind failure = FirstFailure(results); failure != OutcomeKind::Success) {
    int failed = 0;
    for (const auto& r : results) failed += r.succeeded ? 0 : 1;
    panel.Fail(failure, std::to_string(failed) + " of " + std::to_string(results.size()) +
                         (results.size() == 1 ? " unit failed" : " units failed"));
  }
  for (const auto& simulator : line.simulators) {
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
