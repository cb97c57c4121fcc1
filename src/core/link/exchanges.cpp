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

// The 64-byte payload as a separate write, right after the command bytes.
void SendPayload(SerialLink& link, std::span<const std::uint8_t, 64> payload) {
  std::copy(payload.begin(), payload.end(), link.TxBuffer.begin());
  link.SendBytes(static_cast<std::uint32_t>(payload.size()));
  link.FlushFileBuffers();
}

// Waits, takes the reply, and tells whether it holds the `used` bytes the caller judges.
bool AwaitReply(SerialLink& link, std::uint32_t threshold, std::uint32_t used) {
  link.ReplyThreshold = threshold;
  link.WaitForReply();
  link.ReceiveReply(kReceiveLimit);
  return link.BytesRead >= used;
}

// The reply bytes each exchange uses.
constexpr std::uint32_t kAnswerUsed = 1;              // "o" or a refusal
constexpr std::uint32_t kPairUsed = 2;                // identify's two bytes, the checksum
constexpr std::uint32_t kReadBlockUsed = 1 + 64;      // the echo and the block

}  // namespace

bool IdentifyExchange(SerialLink& link) {
  if (!link.BeginExchange('c')) return false;
  link.FlushFileBuffers();
  SendCommand(link, {'c', '3'});
  return AwaitReply(link, 1, kPairUsed);
}

bool ResetExchange(SerialLink& link) {
  if (!link.BeginExchange('K')) return false;
  SendCommand(link, {'K'});
  return AwaitReply(link, 0, kAnswerUsed);
}

bool ReadBlockExchange(SerialLink& link, std::uint8_t block) {
  if (!link.BeginExchange('X', block)) return false;
  SendCommand(link, {'X', block});
  // The echo and 64 data bytes are 65; the unit sends one more so the wait ends on data.
  return AwaitReply(link, 65, kReadBlockUsed);
}

bool WriteBlockExchange(SerialLink& link, std::uint8_t block,
                        std::span<const std::uint8_t, 64> data) {
  if (!link.BeginExchange('x', block)) return false;
  SendCommand(link, {'x', block});
  SendPayload(link, data);
  return AwaitReply(link, 0, kAnswerUsed);
}

bool EraseExchange(SerialLink& link) {
  if (!link.BeginExchange('z')) return false;
  SendCommand(link, {'z'});
  return AwaitReply(link, 0, kAnswerUsed);
}

bool SendSecureCommand(SerialLink& link) {
  if (!link.BeginExchange('w')) return false;
  SendCommand(link, {'w'});
  return true;
}

bool FinishSecureExchange(SerialLink& link, std::span<const std::uint8_t, 64> protection) {
  SendPayload(link, protection);
  return AwaitReply(link, 0, kAnswerUsed);
}

bool ChecksumExchange(SerialLink& link) {
  if (!link.BeginExchange('W')) return false;
  SendCommand(link, {'W', 0x01});
  return AwaitReply(link, 1, kPairUsed);
}

void SetSpeedExchange(SerialLink& link, std::uint8_t code) { SendCommand(link, {'O', code}); }

void QueryExchange(SerialLink& link, char query) {
  if (!link.BeginExchange(static_cast<std::uint8_t>(query))) return;
  // The letter goes into the buffer as a one-character string; only the letter is sent.
  link.TxBuffer[0] = static_cast<std::uint8_t>(query);
  link.TxBuffer[1] = 0;
  link.SendBytes(1);
  link.FlushFileBuffers();
  std::this_thread::sleep_for(link.QueryPause);
  link.ReceiveReply(kReceiveLimit);
}

void SendFirmwareStart(SerialLink& link) {
  std::copy(FirmwareStart.begin(), FirmwareStart.end(), link.TxBuffer.begin());
  link.SendBytes(static_cast<std::uint32_t>(FirmwareStart.size()));
  link.FlushFileBuffers();
}

bool AwaitFirmwareByte(SerialLink& link, std::uint8_t expected) {
  link.ReplyThreshold = 0;
  link.WaitForReply();
  link.ReceiveReply(1);
  return link.BytesRead != 0 && link.RxBuffer[0] == expected;
}

void SendFirmwareLine(SerialLink& link, std::uint32_t length) {
  link.SendBytes(length);
  link.ReplyThreshold = 0;
  link.WaitForReply();
}

}  // namespace quorvel
