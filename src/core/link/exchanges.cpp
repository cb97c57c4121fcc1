#include "link/exchanges.h"

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <thread>

#include "link/firmware_protocol.h"

namespace quorvel {
namespace {

constexpr std::uint32_t kReceiveLimit = SerialLink::kBufferSize;

// Puts the command bytes at the start of TxBuffer, sends them and flushes.
void SendCommand(SerialLink& link, std::initializer_list<std::uint8_t> bytes) {
  std::copy(bytes.begin(), bytes.end(), link.TxBuffer.begin());
  link.SendBytes(static_cast<std::uint32_t>(bytes.size()));
  link.FlushFileBuffers();
}

// The command bytes of a command with a payload. The payload's send purges the input, so the
// command's need not: nothing arrives for it that the payload's purge would not discard.
void SendPayloadCommand(SerialLink& link, std::initializer_list<std::uint8_t> bytes) {
  std::copy(bytes.begin(), bytes.end(), link.TxBuffer.begin());
  link.SendBytesBeforePayload(static_cast<std::uint32_t>(bytes.size()));
  link.FlushFileBuffers();
}

// The 64-byte payload as a separate write, right after the command bytes.
void SendPayload(SerialLink& link, std::span<const std::uint8_t, 64> payload) {
  std::copy(payload.begin(), payload.end(), link.TxBuffer.begin());
  link.SendBytes(static_cast<std::uint32_t>(payload.size()));
  link.FlushFileBuffers();
}

// Waits and takes the reply; the bytes received, when they hold the `used` bytes the caller
// judges.
std::optional<std::span<const std::uint8_t>> AwaitReply(SerialLink& link,
                                                        std::uint32_t threshold,
                                                        std::uint32_t used) {
  link.ReplyThreshold = threshold;
  link.WaitForReply();
  link.ReceiveReply(kReceiveLimit);
  if (link.BytesRead < used) return std::nullopt;
  return std::span<const std::uint8_t>(link.RxBuffer.data(), link.BytesRead);
}

std::optional<std::uint8_t> AwaitAnswer(SerialLink& link) {
  const auto reply = AwaitReply(link, 0, 1);
  if (!reply) return std::nullopt;
  return (*reply)[0];
}

std::optional<BytePair> AwaitPair(SerialLink& link) {
  const auto reply = AwaitReply(link, 1, 2);
  if (!reply) return std::nullopt;
  return BytePair{(*reply)[0], (*reply)[1]};
}

}  // namespace

std::optional<BytePair> Identify(SerialLink& link) {
  if (!link.BeginExchange('c')) return std::nullopt;
  link.FlushFileBuffers();
  SendCommand(link, {'c', '3'});
  return AwaitPair(link);
}

std::optional<std::uint8_t> Reset(SerialLink& link) {
  if (!link.BeginExchange('K')) return std::nullopt;
  SendCommand(link, {'K'});
  return AwaitAnswer(link);
}

std::optional<BlockReply> ReadBlock(SerialLink& link, std::uint8_t block) {
  if (!link.BeginExchange('X', block)) return std::nullopt;
  SendCommand(link, {'X', block});
  // The echo and 64 data bytes are 65; the unit sends one more so the wait ends on data.
  BlockReply reply;
  const auto bytes = AwaitReply(link, 65, 1 + reply.data.size());
  if (!bytes) return std::nullopt;
  reply.echo = (*bytes)[0];
  std::copy_n(bytes->begin() + 1, reply.data.size(), reply.data.begin());
  return reply;
}

std::optional<std::uint8_t> WriteBlock(SerialLink& link, std::uint8_t block,
                                       std::span<const std::uint8_t, 64> data) {
  if (!link.BeginExchange('x', block)) return std::nullopt;
  SendPayloadCommand(link, {'x', block});
  SendPayload(link, data);
  return AwaitAnswer(link);
}

std::optional<std::uint8_t> Erase(SerialLink& link) {
  if (!link.BeginExchange('z')) return std::nullopt;
  SendCommand(link, {'z'});
  return AwaitAnswer(link);
}

bool SendSecureCommand(SerialLink& link) {
  if (!link.BeginExchange('w')) return false;
  SendPayloadCommand(link, {'w'});
  return true;
}

std::optional<std::uint8_t> FinishSecure(SerialLink& link,
                                         std::span<const std::uint8_t, 64> protection) {
  SendPayload(link, protection);
  return AwaitAnswer(link);
}

std::optional<BytePair> Checksum(SerialLink& link) {
  if (!link.BeginExchange('W')) return std::nullopt;
  SendCommand(link, {'W', 0x01});
  return AwaitPair(link);
}

void SetSpeed(SerialLink& link, std::uint8_t code) { SendCommand(link, {'O', code}); }

std::vector<std::uint8_t> Query(SerialLink& link, char query) {
  if (!link.BeginExchange(static_cast<std::uint8_t>(query))) return {};
  // The letter goes into the buffer as a one-character string; only the letter is sent.
  link.TxBuffer[0] = static_cast<std::uint8_t>(query);
  link.TxBuffer[1] = 0;
  link.SendBytes(1);
  link.FlushFileBuffers();
  std::this_thread::sleep_for(link.QueryPause);
  link.ReceiveReply(kReceiveLimit);
  return std::vector<std::uint8_t>(link.RxBuffer.begin(), link.RxBuffer.begin() + link.BytesRead);
}

void SendFirmwareStart(SerialLink& link) {
  std::copy(FirmwareStart.begin(), FirmwareStart.end(), link.TxBuffer.begin());
  link.SendBytes(static_cast<std::uint32_t>(FirmwareStart.size()));
  link.FlushFileBuffers();
}

std::optional<std::uint8_t> AwaitFirmwareByte(SerialLink& link) {
  link.ReplyThreshold = 0;
  link.WaitForReply();
  return TakeFirmwareByte(link);
}

void SendFirmwareLine(SerialLink& link, std::span<const std::uint8_t> line) {
  const std::size_t length = std::min(line.size(), link.TxBuffer.size());
  std::copy_n(line.begin(), length, link.TxBuffer.begin());
  link.SendBytes(static_cast<std::uint32_t>(length));
  link.ReplyThreshold = 0;
  link.WaitForReply();
}

std::optional<std::uint8_t> TakeFirmwareByte(SerialLink& link) {
  link.ReceiveReply(1);
  if (link.BytesRead == 0) return std::nullopt;
  return link.RxBuffer[0];
}

}  // namespace quorvel
