#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::jobs {

// A key given twice in one object of a JSON text. A parser keeps one of the two values
// silently, while a reviewer reading the file may go by the other.
struct DuplicateKey {
  std::string path;  // the key with the objects it is in, "serial.step"; arrays as "[index]"
  int firstLine = 0;  // where it is given first, counting from 1
  int line = 0;       // where it is given again
};

// The first key of `text` given a second time in its object; `text` must be valid JSON.
std::optional<DuplicateKey> FindDuplicateKey(std::string_view text);

}  // namespace quorvel::jobs
