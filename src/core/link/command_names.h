#pragma once

#include <cstdint>
#include <string>

namespace quorvel {

// The name of the command a letter sends, as the command table calls it: "identify",
// "read block", "device-type query", ...; for a letter that is none, its byte in hex.
std::string CommandName(std::uint8_t letter);

}  // namespace quorvel
