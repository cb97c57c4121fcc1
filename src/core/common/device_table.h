#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvel {

struct DeviceEntry {
  std::string_view name;
  std::int32_t blocks;
};

// In the order of the device list Dev; its fifth, empty item has no entry.
inline constexpr std::array<DeviceEntry, 4> DeviceTable{{
    {"CY8C22213", 32},
    {"CY8C24223", 64},
    {"CY8C26233", 128},
    {"CY8C27243", 256},
}};
inline constexpr int kDeviceListItems = 5;

// 16 -> 0, 19 -> 1, 2 -> 2, 10 -> 3: the chip an identify reply's sum names, if any.
std::optional<int> KnownDeviceIndexForChipId(std::int32_t chipId);
// The same, with every other value -> 3, as the device list takes it.
int DeviceIndexForChipId(std::int32_t chipId);
// The table entry of a device-list item, or nothing for the empty item and no selection.
std::optional<DeviceEntry> DeviceForIndex(int index);
// The table entry whose name is `name`, or nothing.
std::optional<int> DeviceIndexForName(std::string_view name);

}  // namespace quorvel
