/*
 * Words the point where a stop ended a run, from the command and block that the link refused.
 */
#include "interruption.h"

#include "common/system_texts.h"

namespace quorvel::production {

namespace {

// Case matters in these codes: 'X' reads and 'x' writes. An unlisted code still makes a sentence,
// "before the next command".
const char* ExchangeName(std::uint8_t command) {
  switch (command) {
    case 'c': return "identify";
    case 'K': return "reset";
    case 'X': return "read";
    case 'x': return "write";
    case 'z': return "erase";
    case 'w': return "secure";
    case 'W': return "checksum";
    case 'i': return "device-type";
    case 's': return "software-version";
    case 'v': return "hardware-version";
    default: return "next";
  }
}

}  // namespace

std::string InterruptedText(const SerialLink& link, int blocks) {
  std::string text(texts::kInterrupted);
  const std::string name = ExchangeName(link.RefusedCommand());
  // Blocks count from 0 on the link and from 1 in the text: a refused block 37 of 256 reads "block
  // 38 of 256". A negative block, or no known block count, names the command alone.
  if (link.RefusedBlock() >= 0 && blocks > 0)
    return text + " before " + name + " block " + std::to_string(link.RefusedBlock() + 1) +
           " of " + std::to_string(blocks);
  return text + " before the " + name + " command";
}

}  // namespace quorvel::production
