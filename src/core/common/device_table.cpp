#include "common/device_table.h"

namespace quorvel {

std::optional<int> KnownDeviceIndexForChipId(std::int32_t chipId) {
  switch (chipId) {
    case 16: return 0;
    case 19: return 1;
    case 2: return 2;
    case 10: return 3;
    default: return std::nullopt;
  }
}

int DeviceIndexForChipId(std::int32_t chipId) { return KnownDeviceIndexForChipId(chipId).value_or(3); }

std::optional<DeviceEntry> DeviceForIndex(int index) {
  // Index 4, the empty item, yields nothing. Negatives must be caught before the cast, which would
  // make -1 a huge index.
  if (index < 0 || index >= static_cast<int>(DeviceTable.size())) return std::nullopt;
  return DeviceTable[static_cast<std::size_t>(index)];
}

std::optional<int> DeviceIndexForName(std::string_view name) {
  for (std::size_t i = 0; i < DeviceTable.size(); ++i)
    if (DeviceTable[i].name == name) return static_cast<int>(i);
  return std::nullopt;
}

}  // namespace quorvel
