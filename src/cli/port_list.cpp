/*
 * Gathers the port map, the route of each COM name and the serial devices found into one result.
 */
#include "port_list.h"

#include <filesystem>

#include "common/com_name.h"
#include "common/live_settings.h"

namespace quorvel::cli {

PortsResult Ports() {
  PortsResult result;
  result.portMap = LoadPortMap();
  for (int n = 1; n <= LiveSettings::kPortCount; ++n) {
    ComPort port{ComNameForItem(n - 1), n, RouteForPort(n, result.portMap.map)};
    std::error_code error;
    // With the error_code overload a failed lookup counts as not present instead of throwing.
    port.present = std::filesystem::exists(port.route.device, error);
    result.ports.push_back(std::move(port));
  }
  result.devices = FindSerialDevices();
  return result;
}

}  // namespace quorvel::cli
