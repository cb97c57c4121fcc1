#pragma once

#include <string_view>

namespace quorvel::production {

// Names in the order a person counts them: runs of digits compare as numbers, so SIM2 comes
// before SIM10 and /dev/ttyUSB9 before /dev/ttyUSB10; the rest compares byte by byte.
bool NaturalLess(std::string_view a, std::string_view b);

}  // namespace quorvel::production
