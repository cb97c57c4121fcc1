#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "exchange_script.h"

namespace quorvel::bench {

// An exchange script as the bench hands it to the floor program: a file of little-endian
// 32-bit counts and the bytes they count. The exchanges, then for each its writes, each
// write's length and bytes, and the reply length.
std::vector<std::uint8_t> EncodeScript(const ExchangeScript& script);
// Nothing when `bytes` are not one whole script: cut short, or with bytes after its end.
std::optional<ExchangeScript> DecodeScript(std::span<const std::uint8_t> bytes);

// Writes a new file at `path` (never over one that is there, never through a link), 0600.
// Throws std::system_error.
void WriteScriptFile(const std::string& path, const ExchangeScript& script);
// Nothing when `path` is no regular file (a link is not followed) or holds no whole script.
std::optional<ExchangeScript> ReadScriptFile(const std::string& path);

}  // namespace quorvel::bench
