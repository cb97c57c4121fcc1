#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::cli {

// The port-list item of "COM1".."COM8" (0..7; letter case does not matter), or nothing.
std::optional<int> ComPortItem(std::string_view argument);

// Why `argument` is no --port value ("" when it is one): a COM name outside COM1..COM8, or
// something that is neither a COM name nor a device path.
std::string CheckPortArgument(const std::string& argument);

// The speed-list item of 38400, 57600 or 115200; nothing for another speed.
std::optional<int> SpeedItemForBaud(int baud);

}  // namespace quorvel::cli
