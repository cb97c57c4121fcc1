#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quorvel::bench {

// One request and its reply as the protocol has them: the writes that make up the request
// (the command bytes, then a payload as a write of its own) and how many reply bytes end the
// wait (the reply threshold plus one).
struct Exchange {
  std::vector<std::vector<std::uint8_t>> writes;
  std::size_t replyLength = 0;

  friend bool operator==(const Exchange&, const Exchange&) = default;
};

using ExchangeScript = std::vector<Exchange>;

// The exchanges of a Program, Read and Verify that succeed on a chip of `blocks` blocks:
// identify, the chip operation, reset. Program writes `image` (at least blocks x 64 bytes),
// reads it back when `verify`, and secures with `protection`.
ExchangeScript ProgramScript(std::span<const std::uint8_t> image, int blocks,
                             std::span<const std::uint8_t, 64> protection, bool verify);
// Identify alone, as `quorvel-cli identify` makes it.
ExchangeScript IdentifyScript();
ExchangeScript ReadScript(int blocks);
ExchangeScript VerifyScript(int blocks);

// Every byte a script puts on the line, both ways.
std::size_t WireBytes(const ExchangeScript& script);

}  // namespace quorvel::bench
