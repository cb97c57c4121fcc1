#pragma once

#include <atomic>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/memory_controls.h"
#include "core_state.h"
#include "terminal_display.h"

namespace CLI {
class App;
}

namespace quorvel::cli {

class BuiltInSimulator;
class ExchangeSummary;
class StopFlagSignals;

// The options every command shares, as the command line gave them.
struct CommonOptions {
  std::vector<std::string> ports;       // --port: "COM1".."COM8" or a device path
  int baud = 0;                         // --baud: 38400, 57600 or 115200; 0 when not given
  std::optional<std::string> simulate;  // --simulate[=CHIP|none]: a chip name or "none"
  bool simulatePace = false;            // --simulate-pace: the simulated line keeps its speed
  bool trace = false;                   // --trace: every byte on the wire to stderr
  bool verbose = false;                 // --verbose: what went over the wire, at the end
  bool quiet = false;                   // --quiet: only results and errors
};

// What a command works with: the options, the terminal it shows itself on, the controls it
// reads (held in memory, set from the options) and the core state of the one programmer unit.
// Commands that talk to the unit call OpenPort first.
class Context {
 public:
  Context(std::ostream& out, std::ostream& err);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  CommonOptions options;

  TerminalDisplay& panel() { return panel_; }
  MemoryControls& controls() { return controls_; }
  CoreState& core() { return core_; }

  // Takes the port and speed from conf.inf when it exists (never creating it), then from
  // --port and --baud; with --simulate, starts the simulator and opens its pty instead.
  // False when the port could not be opened; the user has been told why.
  // A malformed conf.inf raises CoreError.
  bool OpenPort();

  // With --simulate, keeps the simulated chip for the next run; a chip that cannot be kept is
  // a failure of the run. Call once the command is done.
  void KeepSimulatedChip();

  // The exit status; 128 + its number when a signal stopped the run, whatever else happened
  // but a failure of the records (status 4).
  int ExitCode() const { return panel_.ExitCode(); }

  // Once OpenPort has run, Ctrl-C, SIGTERM and SIGHUP stop the command at its next exchange
  // boundary (a second one ends the process at once). True when one did: the reset that
  // ends every command has gone out, the port is released and the user told where it
  // stopped. Call when the command's core work returns.
  bool EndIfInterrupted();

  // When the command failed for the link over the port it opened (the unit went unanswered),
  // a note naming any other program that holds the port open and so takes the replies. Call
  // when the command's core work returns, under its messages.
  void NoteIfPortShared();

  // What a unit's link gets before its first byte: with --trace the trace of every byte, with
  // --verbose a count of the exchanges for ShowExchangeSummary; empty with neither. For
  // OpenPort's link and for each of a run's units (`port` as the user named it).
  SerialLink::TraceSink WireSink(const std::string& port);
  // With --verbose, what went over each unit's wire, on the error stream. Call once the
  // command is done.
  void ShowExchangeSummary();

 private:
  std::optional<std::string> DevicePathToOpen();
  bool StartSimulator(const std::string& comName);

  std::ostream& err_;
  TerminalDisplay panel_;
  MemoryControls controls_;
  std::atomic<bool> stop_{false};
  bool interruptionEnded_ = false;
  std::string openedPath_;  // the device OpenPort opened; empty until it has
  std::unique_ptr<StopFlagSignals> signals_;  // from OpenPort on
  std::unique_ptr<BuiltInSimulator> sim_;  // outlives the link, which is closed first
  std::vector<std::unique_ptr<ExchangeSummary>> exchanges_;  // with --verbose, one a unit
  CoreState core_;
};

// Each command file adds its subcommand and run callback to the app with one function; main
// lists them in the order --help shows them.
void AddIdentifyCommand(CLI::App& app, Context& context);
void AddResetCommand(CLI::App& app, Context& context);
void AddVersionCommand(CLI::App& app, Context& context);
void AddProgramCommand(CLI::App& app, Context& context);
void AddReadCommand(CLI::App& app, Context& context);
void AddWriteCommand(CLI::App& app, Context& context);
void AddVerifyCommand(CLI::App& app, Context& context);
void AddEraseCommand(CLI::App& app, Context& context);
void AddSecureCommand(CLI::App& app, Context& context);
void AddChecksumCommand(CLI::App& app, Context& context);
void AddInfoCommand(CLI::App& app, Context& context);
void AddPortsCommand(CLI::App& app, Context& context);
void AddReportCommand(CLI::App& app, Context& context);
void AddJobCommand(CLI::App& app, Context& context);

}  // namespace quorvel::cli
