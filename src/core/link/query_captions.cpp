#include "link/query_captions.h"

#include <algorithm>
#include <cstdint>

namespace quorvel {
namespace {

constexpr std::uint32_t kDeviceTypeScan = 40;
constexpr std::uint8_t kCarriageReturn = 13;

}  // namespace

std::string DeviceTypeCaption(const SerialLink& link) {
  std::string caption = " ";
  const std::uint32_t end = std::min(link.BytesRead, kDeviceTypeScan);
  for (std::uint32_t i = 0; i < end && link.RxBuffer[i] != kCarriageReturn; ++i)
    caption += static_cast<char>(link.RxBuffer[i]);
  return caption;
}

std::string VersionCaption(const SerialLink& link) {
  std::string caption(1, static_cast<char>(link.RxBuffer[0]));
  caption += '.';
  if (link.BytesRead > 1) caption += static_cast<char>(link.RxBuffer[1]);
  return caption;
}

}  // namespace quorvel
