#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorvel {

// A query without an answer shows this in place of one.
inline constexpr std::string_view kNoAnswerCaption = "None";

// The answers of the queries as the Firmware Version window shows them, byte for byte and
// never past what came: the device type after a blank, up to its CR and at most 40 bytes; a
// version as "x.y" from the first two bytes, a one-byte reply only as "x.".
// `answer` is what the query returned, never empty.
std::string DeviceTypeCaption(std::span<const std::uint8_t> answer);
std::string VersionCaption(std::span<const std::uint8_t> answer);

}  // namespace quorvel
