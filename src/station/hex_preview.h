#pragma once

#include <string>
#include <vector>

namespace quorvel::station {

// What `quorvel-cli info` says of a HEX file, for the set-up panel: the summary lines of a
// file that loads, else the loader's message and, when it has one, which record was wrong.
struct HexPreview {
  bool loaded = false;
  std::vector<std::string> lines;
  // Of a file that loads: the chip its data records fill (empty when they fill none), and its
  // checksum record as four hex digits.
  std::string chip;
  std::string checksum;
};

HexPreview PreviewHexFile(const std::string& path);

}  // namespace quorvel::station
