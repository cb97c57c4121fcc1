#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// The file "ports" of the settings folder: the device a COM name opens, one line per name,
// e.g. "COM3=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KZP1T-if00-port0". Lines that are
// not such an entry (comments, say) are kept as they are when an entry is changed.
class PortMap {
 public:
  static constexpr const char* kFileName = "ports";

  static PortMap Parse(std::string_view text);

  // The device of COM1..COM8 (1..8), when the file names one.
  std::optional<std::string> DeviceFor(int comNumber) const;
  // Replaces the entry of that COM name, or adds one; an empty device removes it.
  void Set(int comNumber, const std::string& device);
  std::string Text() const;
  // Lines that look like an entry but cannot be one, as "line N: why".
  std::vector<std::string> Problems() const;

 private:
  std::vector<std::string> lines_;
};

// The map of the settings folder; `problem` says why the file could not be read (it is then
// empty). A missing file or folder is an empty map and no problem.
struct LoadedPortMap {
  PortMap map;
  std::string file;     // where it is read from; empty without a settings folder
  bool exists = false;  // the file is there
  std::string problem;
};
LoadedPortMap LoadPortMap();
// Writes the map into the settings folder, making the folder when missing; "" on success.
std::string SavePortMap(const PortMap& map);

// Where COMn leads, and why: $QUORVEL_COMn first, then the port map, then /dev/ttyS{n-1}.
struct PortRoute {
  enum class From { Environment, PortMap, Default };
  std::string device;
  From from = From::Default;
};
PortRoute RouteForPort(int comNumber, const PortMap& map);
PortRoute RouteForPort(int comNumber);  // with the map of the settings folder

}  // namespace quorvel
