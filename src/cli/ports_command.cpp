/*
 * Adds the ports command, which gathers the port data when it runs and prints it through the
 * context's panel. Port map problems come first, then the COM names with their devices, the map's
 * location and the serial devices found. Text from outside is escaped before it reaches the panel.
 */
#include <CLI/CLI.hpp>

#include <algorithm>
#include <string>

#include "commands.h"
#include "common/outcome.h"
#include "common/terminal_text.h"
#include "port_list.h"

namespace quorvel::cli {

namespace {

// Text longer than the width is kept whole, and two spaces follow either way: a 10-character path
// at width 12 comes back 14 characters long.
std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text + "  ";
}

std::string WhyThisDevice(const PortRoute& route, int comNumber) {
  switch (route.from) {
    case PortRoute::From::Environment: return "$QUORVEL_COM" + std::to_string(comNumber);
    case PortRoute::From::PortMap: return "port map";
    case PortRoute::From::Default: break;
  }
  return "default";
}

void ShowPorts(TerminalDisplay& panel, const PortsResult& result) {
  // Each line is escaped for the terminal as a whole.
  const LoadedPortMap& loaded = result.portMap;
  // A map that cannot be used is reported as a failure, yet the listing goes on with the routes
  // already worked out.
  if (!loaded.problem.empty())
    panel.Fail(OutcomeKind::File, EscapeForTerminal("The port map is not used: " + loaded.problem));
  for (const std::string& problem : loaded.map.Problems())
    panel.Note(EscapeForTerminal(loaded.file + ": " + problem + " (left out)"));

  // The width is measured on the escaped text because that is what gets printed; escaping can
  // lengthen a path and would otherwise break the columns.
  std::size_t width = 0;
  for (const ComPort& port : result.ports) width = std::max(width, EscapeForTerminal(port.route.device).size());
  // A finished line reads like: COM3  /dev/ttyS2  (default, not present).
  for (const ComPort& port : result.ports)
    panel.Result(port.name + "  " + Padded(EscapeForTerminal(port.route.device), width) + "(" +
                 WhyThisDevice(port.route, port.number) + (port.present ? "" : ", not present") + ")");
  if (loaded.file.empty())
    panel.Result("Port map: none (no settings folder)");
  else
    panel.Result("Port map: " + EscapeForTerminal(loaded.file) + (loaded.exists ? "" : " (none made yet)"));

  if (result.devices.empty()) {
    panel.Result("Serial devices: none found");
    return;
  }
  panel.Result("Serial devices:");
  for (const SerialDevice& device : result.devices) {
    std::string line = "  " + device.StableName();
    if (!device.byId.empty()) line += "  ->  " + device.node;
    std::string about = device.Description();
    // The driver tells USB adapters apart (ftdi_sio, cp210x, cdc_acm); a built-in port's says
    // nothing a user needs.
    if (!device.usbId.empty()) {
      // The std::string around "USB " is needed: without it two character pointers would be added,
      // which does not compile.
      about += (about.empty() ? "" : ", ") + std::string("USB ") + device.usbId;
      if (!device.driver.empty()) about += ", " + device.driver;
    }
    if (!about.empty()) line += "  (" + about + ")";
    panel.Result(EscapeForTerminal(line));
  }
}

}  // namespace

void AddPortsCommand(CLI::App& app, Context& context) {
  CLI::App* command = app.add_subcommand(
      "ports",
      "List COM1 to COM8 with the device each opens ($QUORVEL_COMn, else the port map of the "
      "settings folder, else /dev/ttyS{n-1}), then the serial devices present with their "
      "vendor, model and serial number");
  // The lookup happens inside the callback, so building the app for another command does not
  // search for devices.
  command->callback([&context] { ShowPorts(context.panel(), Ports()); });
}

}  // namespace quorvel::cli
