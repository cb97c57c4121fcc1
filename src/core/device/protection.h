#pragma once

#include <cstdint>

#include "common/controls.h"
#include "hexfile/flash_image.h"

namespace quorvel {

// The level byte of each protection radio button, Prot_1..Prot_4.
inline constexpr std::uint8_t kProtectionLevelBytes[4] = {0x00, 0x55, 0xAA, 0xFF};

// Protection byte k (0..63): the loaded file's byte with "Protection from HEX" checked, else
// the level byte of the checked radio button. Read at the moment of use, so the panel as it
// stands now decides.
std::uint8_t ProtectionByteFor(Controls& controls, const ImageState& image, int k);

}  // namespace quorvel
