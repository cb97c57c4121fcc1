/*
 * Turns the user's port and speed choices into a device path and a baud rate, then opens the link
 * with them. Names outside COM1 to COM8 bypass the port map and are used as the device path.
 */
#include "link/programmer_port.h"

#include "common/system_texts.h"
#include "settings/port_map.h"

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

int OpenProgrammerPort(SerialLink& link, const std::string& portName,
                       const std::string& devicePath, int baud, Display& display) {
  // Set before the attempt, so the link carries this name even when the open fails.
  link.PortName = portName;
  const int error = link.Open(devicePath, baud);
  if (error != 0) display.ShowMessage(texts::kPortIsOpen);
  return error;
}

void OpenSelectedPort(SerialLink& link, Display& display, LiveSettings& live) {
  // The selections are read at the time of the call. The errno is dropped here, as the message has
  // already been shown.
  const std::string portName = ComNameForItem(live.PortSelection());
  OpenProgrammerPort(link, portName, DevicePathForPort(portName),
                     BaudForSpeedItem(live.SpeedSelection()), display);
}

void CloseProgrammerPort(SerialLink& link) { link.Close(); }

}  // namespace quorvel
