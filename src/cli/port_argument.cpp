#include "port_argument.h"

#include <array>
#include <cctype>

namespace quorvel::cli {
namespace {

bool StartsWithCom(std::string_view argument) {
  if (argument.size() < 3) return false;
  for (std::size_t i = 0; i < 3; ++i)
    if (std::toupper(static_cast<unsigned char>(argument[i])) != "COM"[i]) return false;
  return true;
}

}  // namespace

std::optional<int> ComPortItem(std::string_view argument) {
  if (argument.size() != 4 || !StartsWithCom(argument)) return std::nullopt;
  if (argument[3] < '1' || argument[3] > '8') return std::nullopt;
  return argument[3] - '1';
}

std::string CheckPortArgument(const std::string& argument) {
  if (ComPortItem(argument)) return "";
  if (StartsWithCom(argument) && argument.find('/') == std::string::npos)
    return argument + " is not a port: the ports are COM1 to COM8";
  if (argument.find('/') != std::string::npos) return "";
  return argument + " is not a port: give COM1 to COM8 or a device path such as /dev/ttyUSB0";
}

std::optional<int> SpeedItemForBaud(int baud) {
  constexpr std::array<int, 3> kSpeeds = {38400, 57600, 115200};
  for (std::size_t item = 0; item < kSpeeds.size(); ++item)
    if (kSpeeds[item] == baud) return static_cast<int>(item);
  return std::nullopt;
}

}  // namespace quorvel::cli
