#include "duplicate_keys.h"

#include <map>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvel::jobs {

namespace {

// An object or array being read, from its opening bracket to its closing one.
struct Container {
  bool object = false;
  std::string path;                 // of the container itself, empty for the outermost
  std::map<std::string, int> keys;  // object: each key read so far, with its line
  std::string key;                  // object: the last key read
  bool expectingKey = true;         // object: the next string is a key
  int index = 0;                    // array: the element being read
};

// The path of the value being read in `container`.
std::string PathInside(const Container& container) {
  if (!container.object) return container.path + "[" + std::to_string(container.index) + "]";
  return container.path.empty() ? container.key : container.path + "." + container.key;
}

}  // namespace

std::optional<DuplicateKey> FindDuplicateKey(std::string_view text) {
  std::vector<Container> open;
  int line = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    switch (text[i]) {
      case '\n':
        ++line;
        break;
      case '{':
      case '[': {
        Container inner;
        inner.object = text[i] == '{';
        if (!open.empty()) inner.path = PathInside(open.back());
        open.push_back(std::move(inner));
        break;
      }
      case '}':
      case ']':
        if (!open.empty()) open.pop_back();
        break;
      case ',':
        if (!open.empty()) {
          Container& container = open.back();
          if (container.object)
            container.expectingKey = true;
          else
            ++container.index;
        }
        break;
      case '"': {
        // Valid JSON has no line end inside a string, and no quote but an escaped one.
        std::size_t end = i + 1;
        while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
        if (!open.empty() && open.back().object && open.back().expectingKey) {
          Container& object = open.back();
          object.expectingKey = false;
          // Compared as the parser reads them: "\u0061" is the key "a".
          object.key = nlohmann::json::parse(text.substr(i, end + 1 - i)).get<std::string>();
          const auto [first, added] = object.keys.emplace(object.key, line);
          if (!added) return DuplicateKey{PathInside(object), first->second, line};
        }
        i = end;
        break;
      }
      default:
        break;
    }
  }
  return std::nullopt;
}

}  // namespace quorvel::jobs
