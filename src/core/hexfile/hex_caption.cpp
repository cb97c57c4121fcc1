/*
 * Appends a path's last component to fixed text; a path ending in '/' adds nothing.
 */
#include "hexfile/hex_caption.h"

namespace quorvel {

std::string HexFileCaption(std::string_view path) {
  const auto slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return "Quorvel DEMO    " + std::string(name);
}

}  // namespace quorvel
