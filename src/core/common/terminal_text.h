#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel {

// `bytes` as a terminal may show them: printable ASCII as it is, every other byte as \xNN, and
// the backslash as \x5c so that the escape reads back unambiguously. Whatever a file's name or
// a unit's answer holds, it can then neither start a line of its own nor send the terminal an
// escape sequence. For the texts shown on a terminal, never for results such as a file's
// content.
std::string EscapeForTerminal(std::string_view bytes);

// The width help is laid out to: the columns of the terminal on standard output, else 80.
std::size_t HelpWidth();

// `text` with every line broken at spaces so that none runs past `width`. A continued line
// keeps the indent of the line it continues, plus `hang`; an indented row of a label and its
// text ("  -V, --version  Show ...") continues under its text. Lines that start at the margin
// run on as one paragraph up to an empty or indented line, or after one ending in a colon,
// however their author broke them. A word longer than a line is cut.
std::string WrapText(std::string_view text, std::size_t width, std::size_t hang = 0);

}  // namespace quorvel
