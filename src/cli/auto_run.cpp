#include "auto_run.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>

#include "auto_display.h"
#include "common/system_texts.h"
#include "exit_codes.h"
#include "gang_display.h"
#include "hexfile/hex_codec.h"
#include "line_units.h"
#include "preflight.h"
#include "production_log.h"
#include "records_store.h"
#include "run_observers.h"
#include "simulated_operator.h"
#include "stop_signals.h"
#include "unit_loop.h"

namespace quorvel::cli {

namespace {

// Remembers the first failure's kind and writes each chip's CSV row as it is recorded.
class RunTally : public production::RunObserver {
 public:
  RunTally(TerminalDisplay& panel, const AutoRequest& request) : panel_(panel), request_(request) {}

  void OnUnitChanged(int, const production::UnitView&) override {}
  void OnResult(int, const production::ChipResult& result) override {
    std::lock_guard lock(mutex_);
    if (result.state == production::ChipResultState::Stopped) {
      ++stopped_;
      return;  // the stop's doing, not the chip's
    }
    if (result.state != production::ChipResultState::Passed && firstFailure_ == OutcomeKind::Success) {
      const OutcomeKind kind = result.kind;
      // A chip that ended without a failure, yet did not pass, was not programmed.
      firstFailure_ = kind == OutcomeKind::Success ? OutcomeKind::Chip : kind;
    }
    if (request_.logPath.empty()) return;
    gang::UnitResult row;
    row.port = result.port;
    row.chip = result.chip;
    row.fileChecksum = fileChecksum;
    row.chipChecksum = result.chipChecksum;
    row.result = result.message;
    std::string error;
    if (!AppendProductionLog(request_.logPath, request_.file, {row}, error))
      panel_.Note("Could not write the log " + request_.logPath + ": " + error);
  }
  OutcomeKind FirstFailure() {
    std::lock_guard lock(mutex_);
    return firstFailure_;
  }
  int Stopped() {
    std::lock_guard lock(mutex_);
    return stopped_;
  }

  std::optional<std::uint16_t> fileChecksum;

 private:
  TerminalDisplay& panel_;
  const AutoRequest& request_;
  std::mutex mutex_;
  OutcomeKind firstFailure_ = OutcomeKind::Success;
  int stopped_ = 0;
};

std::string Heading(const AutoRequest& request, const production::ProductionRun& run,
                    const production::RecordsStore& store) {
  std::string heading = "Programming " + request.file;
  if (const auto checksum = run.FileChecksum()) heading += " (checksum " + ChecksumText(*checksum) + ")";
  heading += " into each chip inserted";
  if (request.count > 0) heading += ", " + std::to_string(request.count) + " in all";
  heading += request.stamp ? ",\n" : ".\n";
  if (request.stamp) {
    char at[16];
    std::snprintf(at, sizeof at, "0x%04x", request.stamp->address);
    heading += "a serial number (" + request.stamp->format.Name() + ") at " + at + " of each; ";
  }
  heading += "records in " + store.Description() + ". Ctrl-C stops.";
  return heading;
}

void PrintSummary(std::ostream& out, const production::RunSummary& summary, int signal) {
  std::size_t width = 4;
  for (const auto& u : summary.units) width = std::max(width, u.port.size());
  out << '\n';
  int passed = 0, failed = 0;
  char line[256];
  for (const auto& u : summary.units) {
    std::snprintf(line, sizeof line, "%-*s  %d passed, %d failed\n", static_cast<int>(width),
                  u.port.c_str(), u.passed, u.failed);
    out << line;
    passed += u.passed;
    failed += u.failed;
  }
  const int chips = passed + failed;
  std::snprintf(line, sizeof line, "%d %s in %.1f s: %d passed, %d failed%s\n", chips,
                chips == 1 ? "chip" : "chips", summary.seconds, passed, failed,
                signal != 0 ? " (interrupted)" : "");
  out << line << std::flush;
}

}  // namespace

void RunAutoProgram(Context& context, const AutoRequest& request) {
  TerminalDisplay& panel = context.panel();
  // Before any thread of the run starts, so that a signal reaches only the watcher.
  production::ProductionRun* running = nullptr;
  std::mutex runningMutex;
  StopSignals signals([&] {
    std::lock_guard lock(runningMutex);
    if (running) running->Stop();
  });

  if (!PreflightFileForUnits(context, request.file, false)) return;
  LineUnits line;
  if (!ResolveLineUnits(context, line)) return;

  std::unique_ptr<production::RecordsStore> store;
  try {
    store = production::OpenRecordsStore(request.db);
  } catch (const production::RecordsError& e) {
    // A line that cannot account for its chips does not program them.
    panel.Fail(OutcomeKind::File, std::string("Could not open the records: ") + e.what());
    return;
  }

  production::RunSettings settings;
  settings.units = line.units;
  settings.program.hexFile = request.file;
  MemoryControls& controls = context.controls();
  settings.program.autoVerify = controls.AutoVerifyChecked();
  settings.program.protectionFromHex = controls.ProtectionFromHexChecked();
  settings.program.protectionLevel = controls.CheckedProtectionLevel();
  settings.stamp = request.stamp;
  settings.serialStart = request.serialStart;
  settings.count = request.count;
  settings.options = request.options;

  RunTally tally(panel, request);
  const bool quiet = context.options.quiet;
  std::unique_ptr<AutoDisplay> board;
  std::unique_ptr<AutoJsonDisplay> json;
  std::unique_ptr<SimulatedOperator> simulatedOperator;
  RunObservers observers;  // the displays join once the run is prepared
  observers.Add(&tally);

  production::ProductionRun run(settings, *store, observers);
  try {
    if (const auto failure = run.Prepare()) {
      panel.ShowMessage(*failure);
      return;
    }
  } catch (const production::RecordsError& e) {
    panel.Fail(OutcomeKind::File, std::string("Could not record the run: ") + e.what());
    return;
  }
  tally.fileChecksum = run.FileChecksum();

  if (request.json) {
    json = std::make_unique<AutoJsonDisplay>(std::cout);
    observers.Add(json.get());
  } else {
    const auto style = quiet ? AutoDisplay::Style::Silent
                       : ::isatty(STDOUT_FILENO) ? AutoDisplay::Style::Board
                                                 : AutoDisplay::Style::Lines;
    winsize size{};
    const std::size_t columns =
        ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ? static_cast<std::size_t>(size.ws_col) : 0;
    board = std::make_unique<AutoDisplay>(std::cout, style, line.ports, Heading(request, run, *store),
                                          columns);
    observers.Add(board.get());
  }
  if (!line.simulators.empty()) {
    std::vector<sim::SimServer*> units;
    for (const auto& simulator : line.simulators) units.push_back(&simulator->Unit());
    const auto chip = sim::ChipFromName(*context.options.simulate).value_or(sim::Chip::CY8C27243);
    simulatedOperator = std::make_unique<SimulatedOperator>(units, chip);
    observers.Add(simulatedOperator.get());
  }

  {
    std::lock_guard lock(runningMutex);
    running = &run;
  }
  const production::RunSummary summary = run.Run();
  {
    std::lock_guard lock(runningMutex);
    running = nullptr;
  }
  simulatedOperator.reset();

  const int signal = signals.Received();
  if (board) {
    board->Finish();
    if (!quiet) PrintSummary(std::cout, summary, signal);
  }
  const OutcomeKind failure = tally.FirstFailure();
  if (json) json->Summary(summary, signal != 0, signal ? 128 + signal : ExitCodeFor(failure));
  if (!summary.recordsError.empty())
    panel.Fail(OutcomeKind::File, "The run stopped: the results could not be recorded: " + summary.recordsError);
  if (failure != OutcomeKind::Success) {
    int failed = 0, chips = 0;
    for (const auto& u : summary.units) {
      failed += u.failed;
      chips += u.passed + u.failed;
    }
    panel.Fail(failure, std::to_string(failed) + " of " + std::to_string(chips) +
                            (chips == 1 ? " chip failed" : " chips failed"));
  }
  if (signal != 0) {
    const int stopped = tally.Stopped();
    panel.EndInterrupted(signal, std::string(texts::kInterrupted) +
                                     (stopped == 0 ? ", between chips"
                                                   : ": " + std::to_string(stopped) +
                                                         (stopped == 1 ? " chip" : " chips") +
                                                         " stopped part way, recorded as stopped"));
  }
}

}  // namespace quorvel::cli
