#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "link/exchanges.h"

// What an exchange returned, as the bytes that came back: nothing when it came back
// unanswered. For tests that compare exchanges with the bytes a unit sent.
namespace quorvel::testing {

using Bytes = std::vector<std::uint8_t>;

inline std::optional<Bytes> AsBytes(const std::optional<std::uint8_t>& answer) {
  if (!answer) return std::nullopt;
  return Bytes{*answer};
}
inline std::optional<Bytes> AsBytes(const std::optional<BytePair>& pair) {
  if (!pair) return std::nullopt;
  return Bytes(pair->begin(), pair->end());
}
inline std::optional<Bytes> AsBytes(const std::optional<BlockReply>& reply) {
  if (!reply) return std::nullopt;
  Bytes bytes{reply->echo};
  bytes.insert(bytes.end(), reply->data.begin(), reply->data.end());
  return bytes;
}

}  // namespace quorvel::testing
