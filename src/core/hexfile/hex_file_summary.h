#pragma once

#include <string>
#include <vector>

#include "hexfile/flash_image.h"
#include "hexfile/hex_loader.h"

namespace quorvel {

// What a user checks before programming a file that loaded: its name, line ends, how many
// data records it has and which chips that fits, its checksum record against the sum of its
// data bytes, and its protection bytes. One line each, label and value.
std::vector<std::string> HexFileSummary(const ImageState& image, const LoadResult& result);

// The protection bytes in words: a level name when all 64 bytes are one level's byte, else the
// blocks of each mode (2 bits per block, block 4k+0 in the top bits of byte k), else, when
// that would be long, the bytes themselves.
std::string ProtectionSummary(const std::array<std::uint8_t, kProtectionSize>& bytes);

}  // namespace quorvel
