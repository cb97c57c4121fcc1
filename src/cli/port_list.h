#pragma once

#include <string>
#include <vector>

#include "link/serial_devices.h"
#include "settings/port_map.h"

namespace quorvel::cli {

// Where a COM name leads and whether its device is there.
struct ComPort {
  std::string name;  // "COM1".."COM8"
  int number = 0;    // 1..8
  PortRoute route;
  bool present = false;
};

// What `ports` finds: the port map of the settings folder, COM1 to COM8 with the device each
// opens, and the serial devices present. Every name here comes from outside (the
// environment, the port map, the devices' own USB strings): escape it for a terminal.
struct PortsResult {
  LoadedPortMap portMap;
  std::vector<ComPort> ports;
  std::vector<SerialDevice> devices;
};

PortsResult Ports();

}  // namespace quorvel::cli
