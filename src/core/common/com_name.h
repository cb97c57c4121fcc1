#pragma once

#include <string>

#include "common/live_settings.h"

namespace quorvel {

// The COM name of a port-list item: "COM1".."COM8" for 0..7, "COM1" for anything else, as the
// settings file stores it.
inline std::string ComNameForItem(int item) {
  const int port = (item >= 0 && item < LiveSettings::kPortCount) ? item : 0;
  return "COM" + std::to_string(port + 1);
}

}  // namespace quorvel
