#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorvel::testing {

// Where `document` first breaks XML 1.0's rule for characters: the offset of the first byte
// that does not begin a Char (#x9 | #xA | #xD | [#x20-#xD7FF] | [#xE000-#xFFFD] |
// [#x10000-#x10FFFF]) in UTF-8 of the shortest form; npos when none does. A parser refuses
// the whole document for one such byte.
inline std::size_t FirstByteXmlRefuses(std::string_view document) {
  const auto byte = [document](std::size_t at) { return static_cast<unsigned char>(document[at]); };
  std::size_t at = 0;
  while (at < document.size()) {
    const unsigned lead = byte(at);
    const std::size_t length = lead < 0x80           ? 1
                               : (lead >> 5) == 0x6  ? 2
                               : (lead >> 4) == 0xe  ? 3
                               : (lead >> 3) == 0x1e ? 4
                                                     : 0;
    if (length == 0 || at + length > document.size()) return at;
    std::uint32_t code = length == 1 ? lead : lead & (0x7fu >> length);
    for (std::size_t k = 1; k < length; ++k) {
      if ((byte(at + k) & 0xc0) != 0x80) return at;
      code = code << 6 | (byte(at + k) & 0x3f);
    }
    static constexpr std::uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool allowed = code >= kShortest[length] &&
                         (code == 0x9 || code == 0xa || code == 0xd || (code >= 0x20 && code <= 0xd7ff) ||
                          (code >= 0xe000 && code <= 0xfffd) || (code >= 0x10000 && code <= 0x10ffff));
    if (!allowed) return at;
    at += length;
  }
  return std::string_view::npos;
}

}  // namespace quorvel::testing
