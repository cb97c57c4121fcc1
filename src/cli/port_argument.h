#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::cli {

// The port-list item of "COM1".."COM8" (0..7; letter case does not matter), or nothing.
std::optional<int> ComPortItem(std::string_view argument);

// The number of a simulated unit's name "SIM1", "SIM2", ... (letter case does not matter), or
// nothing. With --simulate each such name gets a unit of its own, so a gang is not held to
// the eight COM names; without it they name nothing.
std::optional<int> SimulatedUnitNumber(std::string_view argument);

// The canonical spelling of a port argument: "COM3" or "SIM12" whatever the letter case; a
// device path as given.
std::string CanonicalPortName(const std::string& argument);

// Why a --port value cannot be used as the command line stands.
std::string SimulatedUnitWithoutSimulate(const std::string& port);
std::string SimulateCannotReplace(const std::string& devicePath);

// Why `argument` is no --port value ("" when it is one): a COM name outside COM1..COM8, or
// something that is neither a COM name, a simulated unit's name nor a device path.
std::string CheckPortArgument(const std::string& argument);

// The speed-list item of 38400, 57600 or 115200; nothing for another speed.
std::optional<int> SpeedItemForBaud(int baud);

}  // namespace quorvel::cli
