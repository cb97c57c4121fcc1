#pragma once

#include <string>

#include "link/serial_link.h"

namespace quorvel::production {

// Where a run that a stop interrupted ended, from the exchange the link refused: "Interrupted
// before write block 38 of 256", "Interrupted before the erase command". `blocks` is the
// chip's block count (0 when none was identified).
std::string InterruptedText(const SerialLink& link, int blocks);

}  // namespace quorvel::production
