#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/panel.h"
#include "link/serial_link.h"
#include "settings/settings_file.h"

namespace quorvel {

// "COMn" opens the device named by $QUORVEL_COMn when it is set, else the one the port map
// names for it, else /dev/ttyS{n-1}.
std::string DevicePathForPort(std::string_view portName);

// Speed of a speed-list item: 0 -> 38400, 1 -> 57600, 2 -> 115200; anything else 57600.
int BaudForSpeedItem(int item);

struct PortOpenFailure {
  std::string devicePath;
  int error = 0;  // errno
};

// Reads the port and speed from the settings file into the live selections, opens the port
// they name and, when that fails, shows "Port is open" / "Error!". The failure is returned
// too, so a caller that can say more (the CLI) can.
std::optional<PortOpenFailure> OpenProgrammerPort(SerialLink& link, SettingsFile& settings,
                                                  Panel& panel);
// Opens the port of the live selections as they stand, without reading the file.
std::optional<PortOpenFailure> OpenSelectedPort(SerialLink& link, Panel& panel);
void CloseProgrammerPort(SerialLink& link);

}  // namespace quorvel
