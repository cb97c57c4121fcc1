#pragma once

#include <string>
#include <string_view>

namespace quorvel {

// The main window's caption for a current HEX file: "Quorvel DEMO    " and the file name,
// the part of the path after its last '/'.
std::string HexFileCaption(std::string_view path);

}  // namespace quorvel
