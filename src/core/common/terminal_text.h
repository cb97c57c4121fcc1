#pragma once

#include <string>
#include <string_view>

namespace quorvel {

// `bytes` as a terminal may show them: printable ASCII as it is, every other byte as \xNN, and
// the backslash as \x5c so that the escape reads back unambiguously. Whatever a file's name or
// a unit's answer holds, it can then neither start a line of its own nor send the terminal an
// escape sequence. For the texts shown on a terminal, never for results such as a file's
// content.
std::string EscapeForTerminal(std::string_view bytes);

}  // namespace quorvel
