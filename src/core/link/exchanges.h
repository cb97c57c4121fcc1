#pragma once

#include <cstdint>
#include <span>

#include "link/serial_link.h"

namespace quorvel {

// The unit's "yes" to reset, erase, write-block and secure.
inline constexpr std::uint8_t kAcknowledge = 'o';

// One function per row of the command table. Each leaves the reply in the link's RxBuffer and
// its length in BytesRead; judging the reply is the caller's job.
//
// Those that wait for a reply return whether it came in full: every byte the caller uses
// (2 for identify and checksum, the echo and 64 data bytes of a read block, 1 for the
// acknowledgements) arrived. A shorter reply counts as none, so that no byte an earlier reply
// left in RxBuffer is ever taken for part of this one. Once a stop is asked for
// (SerialLink::StopWhen), an exchange that has not begun sends nothing and counts as
// unanswered.

bool IdentifyExchange(SerialLink& link);  // "c" "3", threshold 1
bool ResetExchange(SerialLink& link);     // "K", threshold 0
bool ReadBlockExchange(SerialLink& link, std::uint8_t block);  // "X" b, 65
bool WriteBlockExchange(SerialLink& link, std::uint8_t block,
                                      std::span<const std::uint8_t, 64> data);  // "x" b + 64
bool EraseExchange(SerialLink& link);     // "z", threshold 0
// Secure is split because the protection bytes are prepared between the command byte and
// the payload (the progress bar moves while they are). Finish only what was begun: false
// from SendSecureCommand means nothing went out.
bool SendSecureCommand(SerialLink& link);               // "w" + flush
bool FinishSecureExchange(SerialLink& link,
                                        std::span<const std::uint8_t, 64> protection);
bool ChecksumExchange(SerialLink& link);  // "W" 0x01, threshold 1
void SetSpeedExchange(SerialLink& link, std::uint8_t code);  // "O" code; no wait, no read
void QueryExchange(SerialLink& link, char query);  // "i", "s" or "v"; the link's QueryPause

// Firmware upgrade: FirmwareStart (4 bytes, flush); then single-byte answers.
void SendFirmwareStart(SerialLink& link);
// Threshold 0, wait, receive with limit 1. True when the one byte is `expected`.
bool AwaitFirmwareByte(SerialLink& link, std::uint8_t expected);
// Sends TxBuffer[0..length) without a flush, then threshold 0 and the wait.
void SendFirmwareLine(SerialLink& link, std::uint32_t length);

}  // namespace quorvel
