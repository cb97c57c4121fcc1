/*
 * Turns the options into an open link to one programmer unit and winds the run down afterwards.
 * OpenPort hands the stop flag to the link, lets DevicePathToOpen settle the port's name and
 * device, fits the wire sink and opens the link. The calls made after the core work read what it
 * left behind: signals_, openedPath_, exchanges_ and sim_. Failures go through panel_, which also
 * supplies the exit status.
 */
#include <algorithm>
#include <ostream>
#include <vector>

#include "built_in_simulator.h"
#include "exchange_summary.h"
#include "common/device_table.h"
#include "interruption.h"
#include "link/exchanges.h"
#include "stop_signals.h"
#include "common/system_texts.h"
#include "commands.h"
#include "common/terminal_text.h"
#include "exit_codes.h"
#include "link/port_failure.h"
#include "link/programmer_port.h"
#include "port_argument.h"
#include "stored_selection.h"
#include "sim_server.h"
#include "wire_trace.h"

namespace quorvel::cli {

Context::Context(std::ostream& out, std::ostream& err) : err_(err), panel_(out, err) {
  // A reply that names no chip (a wrong --baud gives such) identifies nothing here.
  core_.unknownChips = UnknownChips::Refuse;
}

// Defined here because the header only forward-declares the types its unique_ptr members hold, and
// destroying them needs the full types.
Context::~Context() = default;

void Context::KeepSimulatedChip() {
  if (!sim_) return;
  std::string error;
  if (!sim_->KeepChip(error))
    panel_.Fail(OutcomeKind::File,
                "The simulated chip could not be kept for the next run: " + EscapeForTerminal(error));
}

bool Context::StartSimulator(const std::string& comName) {
  // The cache error is caught ahead of the general one, so it counts as a File failure and not as
  // a Link failure. Text in SetAside is only a note: the simulator has started and the run goes
  // on.
  try {
    sim_ = std::make_unique<BuiltInSimulator>(*options.simulate, comName, options.simulatePace);
    if (!sim_->SetAside().empty()) panel_.Note(EscapeForTerminal(sim_->SetAside()));
  } catch (const ChipCacheError& e) {
    panel_.Fail(OutcomeKind::File,
                "The simulated chip's cache cannot be used: " + EscapeForTerminal(e.what()));
    return false;
  } catch (const std::exception& e) {
    panel_.Fail(OutcomeKind::Link, std::string("Could not start the simulator: ") + e.what());
    return false;
  }
  return true;
}

std::optional<std::string> Context::DevicePathToOpen() {
  if (options.ports.size() > 1) {
    panel_.Fail(OutcomeKind::Usage, "Give one --port: these commands drive one programmer unit");
    return std::nullopt;
  }
  // The stored selection first, as the program does at every open; the command line wins.
  ReadStoredSelection(panel_, controls_, options);

  std::optional<std::string> explicitPath;
  std::optional<std::string> simulatedUnit;  // SIMn
  // A --port value is tried as a COM name, then as a simulated unit's name, and what is left is
  // taken as a device path. Only a COM name changes the controls' port selection.
  if (!options.ports.empty()) {
    if (auto item = ComPortItem(options.ports.front()))
      controls_.SetPortSelection(*item);
    else if (SimulatedUnitNumber(options.ports.front()))
      simulatedUnit = CanonicalPortName(options.ports.front());
    else
      explicitPath = options.ports.front();
  }
  // A baud of 0 leaves the stored speed as it is; a rate with no item of its own selects item 1.
  if (options.baud != 0) controls_.SetSpeedSelection(SpeedItemForBaud(options.baud).value_or(1));

  const std::string comName = simulatedUnit.value_or(ComNameForItem(controls_.PortSelection()));

  if (simulatedUnit && !options.simulate) {
    panel_.Fail(OutcomeKind::Usage, SimulatedUnitWithoutSimulate(*simulatedUnit));
    return std::nullopt;
  }
  if (options.simulate) {
    if (explicitPath) {
      panel_.Fail(OutcomeKind::Usage, SimulateCannotReplace(*explicitPath));
      return std::nullopt;
    }
    // The simulator has to be running before its device path can be asked for. The link keeps the
    // COM or SIM name for messages, while the path returned is the simulator's own device.
    if (!StartSimulator(comName)) return std::nullopt;
    core_.link.PortName = comName;
    return sim_->Unit().DevicePath();
  }
  if (explicitPath) {
    core_.link.PortName = *explicitPath;
    return explicitPath;
  }
  core_.link.PortName = comName;
  return DevicePathForPort(comName);
}

bool Context::OpenPort() {
  if (!signals_) signals_ = std::make_unique<StopFlagSignals>(stop_);
  core_.link.StopWhen(&stop_);
  panel_.WatchInterruption(&core_.link);
  const std::optional<std::string> path = DevicePathToOpen();
  if (!path) return false;
  // This must follow DevicePathToOpen, which sets the PortName that heads the exchange summary,
  // and precede the opening, so that no byte goes by uncounted.
  if (SerialLink::TraceSink sink = WireSink(core_.link.PortName)) core_.link.SetTraceSink(std::move(sink));

  const std::string portName = core_.link.PortName;
  const int error = OpenProgrammerPort(core_.link, portName, *path,
                                       BaudForSpeedItem(controls_.SpeedSelection()), panel_);
  if (error == 0) {
    // Set only on success: NoteIfPortShared takes an empty path to mean that no port was opened.
    openedPath_ = *path;
    return true;
  }
  panel_.Note(PortFailureText(portName, *path, error));
  return false;
}

void Context::NoteIfPortShared() {
  if (openedPath_.empty() || panel_.Outcome() != OutcomeKind::Link || panel_.Interrupted()) return;
  if (const std::string text = PortSharedText(core_.link.PortName, openedPath_); !text.empty())
    panel_.Note(text);
}

SerialLink::TraceSink Context::WireSink(const std::string& port) {
  SerialLink::TraceSink sink = options.trace ? MakeWireTrace(err_) : nullptr;
  if (!options.verbose) return sink;
  // One summary is added per call. With both --trace and --verbose the counter wraps the trace, so
  // a transfer is counted and then printed.
  exchanges_.push_back(std::make_unique<ExchangeSummary>(port));
  return exchanges_.back()->Counter(std::move(sink));
}

void Context::ShowExchangeSummary() {
  for (const auto& summary : exchanges_)
    for (const std::string& line : summary->Lines()) panel_.Note(line);
}

bool Context::EndIfInterrupted() {
  SerialLink& link = core_.link;
  if (!signals_ || !link.Interrupted()) return false;
  // A second call still answers true but sends no second reset and tells the user nothing twice.
  if (interruptionEnded_) return true;
  interruptionEnded_ = true;
  // The stop flag is still set, so the link must let go of it first, or the reset below would be
  // stopped as well.
  link.StopWhen(nullptr);
  Reset(link);
  link.Close();
  const auto entry = DeviceForIndex(controls_.SelectedDeviceIndex());
  panel_.EndInterrupted(signals_->Received(), production::InterruptedText(link, entry ? entry->blocks : 0));
  return true;
}

}  // namespace quorvel::cli
