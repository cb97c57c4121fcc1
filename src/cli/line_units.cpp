/*
 * Turns the port and speed options into the units of one line, checking each port in turn and
 * starting a simulator for it when simulating. Options not given come from the stored selection,
 * so that is read first. On false the line may already hold the units and simulators of the ports
 * before the refused one.
 */
#include "line_units.h"

#include <exception>
#include <set>

#include "common/terminal_text.h"
#include "link/programmer_port.h"
#include "port_argument.h"
#include "stored_selection.h"

namespace quorvel::cli {

bool ResolveLineUnits(Context& context, LineUnits& line) {
  TerminalDisplay& panel = context.panel();
  MemoryControls& controls = context.controls();
  const CommonOptions& options = context.options;

  // The stored selection decides what is not on the command line, as for one unit.
  ReadStoredSelection(panel, controls, options);
  line.ports = options.ports;
  if (line.ports.empty()) line.ports.push_back(ComNameForItem(controls.PortSelection()));
  // A baud of 0 means none was given. The speed is set on the controls and read back, so a rate
  // with no item of its own becomes the rate of item 1.
  if (options.baud != 0) controls.SetSpeedSelection(SpeedItemForBaud(options.baud).value_or(1));
  const int baud = BaudForSpeedItem(controls.SpeedSelection());

  std::set<std::string> seen;
  for (std::string& port : line.ports) {
    // The canonical name replaces the typed one before the comparison, so two spellings that it
    // maps to one port count as a repeat.
    port = CanonicalPortName(port);
    if (!seen.insert(port).second) {
      panel.Fail(OutcomeKind::Usage, "--port " + port + " is given twice: each unit needs a port of its own");
      return false;
    }
    const bool simulatedName = ComPortItem(port) || SimulatedUnitNumber(port);
    if (SimulatedUnitNumber(port) && !options.simulate) {
      panel.Fail(OutcomeKind::Usage, SimulatedUnitWithoutSimulate(port));
      return false;
    }
    std::string devicePath;
    if (options.simulate) {
      if (!simulatedName) {
        panel.Fail(OutcomeKind::Usage, SimulateCannotReplace(port));
        return false;
      }
      try {
        line.simulators.push_back(
            std::make_unique<BuiltInSimulator>(*options.simulate, port, options.simulatePace));
        if (const std::string& aside = line.simulators.back()->SetAside(); !aside.empty())
          panel.Note(EscapeForTerminal(aside));
      } catch (const ChipCacheError& e) {
        panel.Fail(OutcomeKind::File,
                   "The simulated chip's cache for " + port + " cannot be used: " + e.what());
        return false;
      } catch (const std::exception& e) {
        panel.Fail(OutcomeKind::Link, "Could not start the simulator for " + port + ": " + e.what());
        return false;
      }
      devicePath = line.simulators.back()->Unit().DevicePath();
    } else {
      // A name that is not a COM port is used as the device path itself.
      devicePath = ComPortItem(port) ? DevicePathForPort(port) : port;
    }
    line.units.push_back({port, devicePath, baud});
  }
  return true;
}

}  // namespace quorvel::cli
