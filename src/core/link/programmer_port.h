#pragma once

#include <string>
#include <string_view>

#include "common/com_name.h"
#include "common/display.h"
#include "common/live_settings.h"
#include "link/serial_link.h"

namespace quorvel {

// "COMn" opens the device named by $QUORVEL_COMn when it is set, else the one the port map
// names for it, else /dev/ttyS{n-1}.
std::string DevicePathForPort(std::string_view portName);

// Speed of a speed-list item: 0 -> 38400, 1 -> 57600, 2 -> 115200; anything else 57600.
int BaudForSpeedItem(int item);

// Opens `devicePath` at `baud` as the port the user knows as `portName`. When that fails it
// shows "Port is open" and returns the errno that stopped it; 0 when the port is open.
int OpenProgrammerPort(SerialLink& link, const std::string& portName,
                       const std::string& devicePath, int baud, Display& display);

// Opens the port and speed of the live selections as they stand.
void OpenSelectedPort(SerialLink& link, Display& display, LiveSettings& live);

void CloseProgrammerPort(SerialLink& link);

}  // namespace quorvel
