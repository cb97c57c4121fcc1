#include "link/programmer_port.h"

#include "settings/port_map.h"

#include "common/system_texts.h"

namespace quorvel {
namespace {

// 1..8 for "COM1".."COM8", else 0.
int ComNumber(std::string_view name) {
  if (name.size() != 4 || name.substr(0, 3) != "COM") return 0;
  const char digit = name[3];
  return (digit >= '1' && digit <= '8') ? digit - '0' : 0;
}

}  // namespace

std::string DevicePathForPort(std::string_view portName) {
  const int number = ComNumber(portName);
  if (number == 0) return std::string(portName);
  return RouteForPort(number).device;
}

int BaudForSpeedItem(int item) {
  switch (item) {
    case 0: return 38400;
    case 2: return 115200;
    default: return 57600;
  }
}

std::optional<PortOpenFailure> OpenProgrammerPort(SerialLink& link, SettingsFile& settings,
                                                  Panel& panel) {
  // A settings byte that is not a digit raises here and the port stays closed.
  settings.ReadPortSelection(panel);
  return OpenSelectedPort(link, panel);
}

std::optional<PortOpenFailure> OpenSelectedPort(SerialLink& link, Panel& panel) {
  const int item = panel.PortSelection();
  const int port = (item >= 0 && item < LiveSettings::kPortCount) ? item : 0;
  link.PortName = "COM" + std::to_string(port + 1);
  const std::string path = DevicePathForPort(link.PortName);
  const int error = link.Open(path, BaudForSpeedItem(panel.SpeedSelection()));
  if (error == 0) return std::nullopt;
  panel.ShowMessage(texts::kPortIsOpen);
  return PortOpenFailure{path, error};
}

void CloseProgrammerPort(SerialLink& link) { link.Close(); }

}  // namespace quorvel
