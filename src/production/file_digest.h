#pragma once

#include <string>
#include <string_view>

namespace quorvel::production {

// The SHA-256 of a file's bytes in lower-case hex, so that a record names the exact image
// whatever the file was called; empty when the file cannot be read.
std::string FileSha256(const std::string& path);

// The SHA-256 of `bytes` in lower-case hex.
std::string Sha256Hex(std::string_view bytes);

}  // namespace quorvel::production
