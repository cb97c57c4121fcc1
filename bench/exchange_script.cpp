/*
 * Builds request and reply sequences as plain data, without touching a port. Small helpers each
 * make one exchange, and the script functions string them together in wire order, with identify
 * first and, in the longer scripts, reset last. WireBytes adds up the same data to give the
 * traffic a script stands for.
 */
#include "exchange_script.h"

namespace quorvel::bench {
namespace {

constexpr std::size_t kBlockBytes = 64;
constexpr std::size_t kAckLength = 1;
constexpr std::size_t kTwoByteReply = 2;       // identify and checksum
constexpr std::size_t kReadBlockReply = 66;    // echo, 64 data bytes and the unit's trailer

using Bytes = std::vector<std::uint8_t>;

Exchange Simple(Bytes command, std::size_t replyLength) { return {{std::move(command)}, replyLength}; }

Exchange WithPayload(Bytes command, std::span<const std::uint8_t> payload) {
  return {{std::move(command), Bytes(payload.begin(), payload.end())}, kAckLength};
}

Exchange ReadBlock(int block) {
  return Simple({'X', static_cast<std::uint8_t>(block)}, kReadBlockReply);
}

// For 64 blocks this gives 66 exchanges: identify, blocks 0 to 63, reset.
ExchangeScript ReadLoop(int blocks) {
  ExchangeScript script{Simple({'c', '3'}, kTwoByteReply)};
  for (int block = 0; block < blocks; ++block) script.push_back(ReadBlock(block));
  script.push_back(Simple({'K'}, kAckLength));
  return script;
}

}  // namespace

ExchangeScript ProgramScript(std::span<const std::uint8_t> image, int blocks,
                             std::span<const std::uint8_t, 64> protection, bool verify) {
  ExchangeScript script{Simple({'c', '3'}, kTwoByteReply), Simple({'z'}, kAckLength)};
  // Block 3 takes image bytes 192 to 255. The block number travels as one byte, so 256 blocks,
  // numbered 0 to 255, are the most a script can address.
  for (int block = 0; block < blocks; ++block)
    script.push_back(WithPayload({'x', static_cast<std::uint8_t>(block)},
                                 image.subspan(static_cast<std::size_t>(block) * kBlockBytes, kBlockBytes)));
  if (verify)
    for (int block = 0; block < blocks; ++block) script.push_back(ReadBlock(block));
  script.push_back(WithPayload({'w'}, protection));
  script.push_back(Simple({'W', 0x01}, kTwoByteReply));
  script.push_back(Simple({'K'}, kAckLength));
  return script;
}

ExchangeScript IdentifyScript() { return {Simple({'c', '3'}, kTwoByteReply)}; }

ExchangeScript ReadScript(int blocks) { return ReadLoop(blocks); }
ExchangeScript VerifyScript(int blocks) { return ReadLoop(blocks); }

// A block write counts 2 + 64 + 1 = 67 bytes, a block read 2 + 66 = 68.
std::size_t WireBytes(const ExchangeScript& script) {
  std::size_t bytes = 0;
  for (const Exchange& exchange : script) {
    for (const auto& write : exchange.writes) bytes += write.size();
    bytes += exchange.replyLength;
  }
  return bytes;
}

}  // namespace quorvel::bench
