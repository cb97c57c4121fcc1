#include <CLI/CLI.hpp>

#include <filesystem>
#include <string>

#include "commands.h"
#include "common/com_name.h"
#include "common/live_settings.h"
#include "common/outcome.h"
#include "common/terminal_text.h"
#include "link/serial_devices.h"
#include "settings/port_map.h"

namespace quorvel::cli {

namespace {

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

void ListPorts(TerminalDisplay& panel) {
  // Every name here comes from outside: the environment, the port map, the devices' own
  // USB strings. Each line is escaped for the terminal as a whole.
  const LoadedPortMap loaded = LoadPortMap();
  if (!loaded.problem.empty())
    panel.Fail(OutcomeKind::File, EscapeForTerminal("The port map is not used: " + loaded.problem));
  for (const std::string& problem : loaded.map.Problems())
    panel.Note(EscapeForTerminal(loaded.file + ": " + problem + " (left out)"));

  std::vector<PortRoute> routes;
  std::size_t width = 0;
  for (int n = 1; n <= LiveSettings::kPortCount; ++n) {
    routes.push_back(RouteForPort(n, loaded.map));
    width = std::max(width, EscapeForTerminal(routes.back().device).size());
  }
  for (int n = 1; n <= LiveSettings::kPortCount; ++n) {
    const PortRoute& route = routes[static_cast<std::size_t>(n - 1)];
    std::error_code error;
    const bool present = std::filesystem::exists(route.device, error);
    panel.Result(ComNameForItem(n - 1) + "  " + Padded(EscapeForTerminal(route.device), width) + "(" +
                 WhyThisDevice(route, n) + (present ? "" : ", not present") + ")");
  }
  if (loaded.file.empty())
    panel.Result("Port map: none (no settings folder)");
  else
    panel.Result("Port map: " + EscapeForTerminal(loaded.file) + (loaded.exists ? "" : " (none made yet)"));

  const std::vector<SerialDevice> devices = FindSerialDevices();
  if (devices.empty()) {
    panel.Result("Serial devices: none found");
    return;
  }
  panel.Result("Serial devices:");
  for (const SerialDevice& device : devices) {
    std::string line = "  " + device.StableName();
    if (!device.byId.empty()) line += "  ->  " + device.node;
    std::string about = device.Description();
    // The driver tells USB adapters apart (ftdi_sio, cp210x, cdc_acm); a built-in port's says
    // nothing a user needs.
    if (!device.usbId.empty()) {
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
  command->callback([&context] { ListPorts(context.panel()); });
}

}  // namespace quorvel::cli
