#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "link/serial_link.h"

namespace quorvel {

// The unit's "yes" to reset, erase, write-block and secure.
inline constexpr std::uint8_t kAcknowledge = 'o';

// A read-block reply: the block number the unit echoes and the block's 64 bytes.
struct BlockReply {
  std::uint8_t echo = 0;
  std::array<std::uint8_t, 64> data{};
};

// Two reply bytes: identify's, whose sum is the chip's id, or the checksum's, high then low.
using BytePair = std::array<std::uint8_t, 2>;

// One function per row of the command table. Each returns what the unit answered, or nothing
// when the answer did not come in full: every byte the caller uses (2 for identify and
// checksum, the echo and 64 data bytes of a read block, 1 for the acknowledgements) must have
// arrived, so that no byte an earlier reply left behind is ever taken for part of this one.
// Judging the answer is the caller's job. Once a stop is asked for (SerialLink::StopWhen), an
// exchange that has not begun sends nothing and comes back unanswered.

std::optional<BytePair> Identify(SerialLink& link);           // "c" "3", threshold 1
std::optional<std::uint8_t> Reset(SerialLink& link);           // "K", threshold 0
std::optional<BlockReply> ReadBlock(SerialLink& link, std::uint8_t block);  // "X" b, 65
std::optional<std::uint8_t> WriteBlock(SerialLink& link, std::uint8_t block,
                                       std::span<const std::uint8_t, 64> data);  // "x" b + 64
std::optional<std::uint8_t> Erase(SerialLink& link);           // "z", threshold 0
// Secure is split because the protection bytes are prepared between the command byte and
// the payload (the progress bar moves while they are). Finish only what was begun: false
// from SendSecureCommand means nothing went out.
bool SendSecureCommand(SerialLink& link);                      // "w" + flush
std::optional<std::uint8_t> FinishSecure(SerialLink& link,
                                         std::span<const std::uint8_t, 64> protection);
std::optional<BytePair> Checksum(SerialLink& link);            // "W" 0x01, threshold 1
void SetSpeed(SerialLink& link, std::uint8_t code);            // "O" code; no wait, no read
// "i", "s" or "v", then the link's QueryPause: what has come by then, empty when nothing.
std::vector<std::uint8_t> Query(SerialLink& link, char query);

// Firmware upgrade: FirmwareStart (4 bytes, flush); then single-byte answers.
void SendFirmwareStart(SerialLink& link);
// Threshold 0, the wait, and TakeFirmwareByte.
std::optional<std::uint8_t> AwaitFirmwareByte(SerialLink& link);
// Sends one line (without its LF, at most the link's buffer) without a flush, then threshold
// 0 and the wait. The answer is left queued for TakeFirmwareByte, or for the next send to
// discard after the end record.
void SendFirmwareLine(SerialLink& link, std::span<const std::uint8_t> line);
// One byte of what is queued.
std::optional<std::uint8_t> TakeFirmwareByte(SerialLink& link);

}  // namespace quorvel
