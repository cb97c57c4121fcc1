/*
 * Turns --port and --baud text into list items, unit numbers and canonical names, and words the
 * complaint when the text will not do. A port argument is tried as a COM name first, then as a
 * simulated unit, and whatever is left counts as a device path only if it contains a slash. The
 * functions keep no state.
 */
#include "port_argument.h"

#include <array>
#include <cctype>

#include "common/com_name.h"

namespace quorvel::cli {
namespace {

// The prefix must be given in upper case, as only the argument's letters are raised before
// comparing.
bool StartsWith(std::string_view argument, std::string_view prefix) {
  if (argument.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(argument[i])) != prefix[i]) return false;
  return true;
}

bool StartsWithCom(std::string_view argument) { return StartsWith(argument, "COM"); }

// More units than this would run out of pseudo-terminals long before.
constexpr int kMaxSimulatedUnits = 9999;

}  // namespace

std::optional<int> ComPortItem(std::string_view argument) {
  if (argument.size() != 4 || !StartsWithCom(argument)) return std::nullopt;
  if (argument[3] < '1' || argument[3] > '8') return std::nullopt;
  return argument[3] - '1';
}

std::optional<int> SimulatedUnitNumber(std::string_view argument) {
  // At most four digits follow the prefix, so the sum below cannot overflow an int.
  if (!StartsWith(argument, "SIM") || argument.size() < 4 || argument.size() > 7) return std::nullopt;
  // Refusing a leading zero leaves each unit one number spelling: SIM7 is a name, SIM07 and SIM0
  // are not.
  if (argument[3] == '0') return std::nullopt;
  int number = 0;
  for (char c : argument.substr(3)) {
    if (c < '0' || c > '9') return std::nullopt;
    // SIM12 gives 0 * 10 + 1 = 1, then 1 * 10 + 2 = 12.
    number = number * 10 + (c - '0');
  }
  if (number > kMaxSimulatedUnits) return std::nullopt;
  return number;
}

std::string CanonicalPortName(const std::string& argument) {
  if (const auto item = ComPortItem(argument)) return ComNameForItem(*item);
  if (const auto number = SimulatedUnitNumber(argument)) return "SIM" + std::to_string(*number);
  return argument;
}

std::string SimulatedUnitWithoutSimulate(const std::string& port) {
  return port + " names a simulated unit: it needs --simulate";
}

std::string SimulateCannotReplace(const std::string& devicePath) {
  return "--simulate stands in for COM1 to COM8 and SIM1, SIM2, ...; it cannot replace the "
         "device " + devicePath;
}

std::string CheckPortArgument(const std::string& argument) {
  if (ComPortItem(argument) || SimulatedUnitNumber(argument)) return "";
  // A slash makes even a name that begins with COM a path, so com9 is refused here but com9/tty
  // passes below.
  if (StartsWithCom(argument) && argument.find('/') == std::string::npos)
    return argument + " is not a port: the ports are COM1 to COM8";
  if (argument.find('/') != std::string::npos) return "";
  return argument + " is not a port: give COM1 to COM8, a device path such as /dev/ttyUSB0, "
                    "or SIM1, SIM2, ... with --simulate";
}

std::optional<int> SpeedItemForBaud(int baud) {
  constexpr std::array<int, 3> kSpeeds = {38400, 57600, 115200};
  for (std::size_t item = 0; item < kSpeeds.size(); ++item)
    if (kSpeeds[item] == baud) return static_cast<int>(item);
  return std::nullopt;
}

}  // namespace quorvel::cli
