/*
 * Turns the raw bytes of a reply into display text, with each access bounded by the span's size,
 * so a short reply gives a short caption.
 */
#include "link/query_captions.h"

#include <algorithm>
#include <cstdint>

namespace quorvel {
namespace {

constexpr std::size_t kDeviceTypeScan = 40;
constexpr std::uint8_t kCarriageReturn = 13;

}  // namespace

std::string DeviceTypeCaption(std::span<const std::uint8_t> answer) {
  std::string caption = " ";
  const std::size_t end = std::min(answer.size(), kDeviceTypeScan);
  // The bytes 'A', 'B', 13, 'C' give " AB".
  for (std::size_t i = 0; i < end && answer[i] != kCarriageReturn; ++i)
    caption += static_cast<char>(answer[i]);
  return caption;
}

std::string VersionCaption(std::span<const std::uint8_t> answer) {
  std::string caption;
  if (!answer.empty()) caption += static_cast<char>(answer[0]);
  caption += '.';
  if (answer.size() > 1) caption += static_cast<char>(answer[1]);
  return caption;
}

}  // namespace quorvel
