#pragma once

#include <string>
#include <vector>

#include "common/display.h"
#include "hexfile/hex_loader.h"

namespace quorvel::cli {

// What `info` is asked about.
struct InfoRequest {
  std::string file;
};

// What a HEX file holds, as Load HEX finds it.
struct InfoResult {
  LoadResult load;
  // Label and value, one a line, as they are ("File:" names the file: escape it for a
  // terminal); empty when the file did not load.
  std::vector<std::string> summary;
  // What program, write and verify would refuse the file for, each naming it, escaped.
  std::vector<std::string> problems;
};

// Loads the file as Load HEX does, its messages shown on `display`, and says what it holds.
InfoResult Info(const InfoRequest& request, Display& display);

}  // namespace quorvel::cli
