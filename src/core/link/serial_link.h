#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "link/transport.h"

namespace quorvel {

// The port and the transfer state every exchange shares, over a transport: a serial port
// unless another is given. One exchange runs at a time; nothing here locks.
class SerialLink {
 public:
  static constexpr int kNoHandle = -2;       // before the first open
  static constexpr int kInvalidHandle = -1;  // after a failed open
  static constexpr std::size_t kBufferSize = 256;

  enum class Direction { Sent, Received };
  using TraceSink = std::function<void(Direction, const std::uint8_t* bytes, std::size_t count)>;

  SerialLink();
  explicit SerialLink(std::unique_ptr<Transport> transport);
  ~SerialLink();
  SerialLink(const SerialLink&) = delete;
  SerialLink& operator=(const SerialLink&) = delete;

  // Puts `transport` under the link, closing the port of the one before.
  void UseTransport(std::unique_ptr<Transport> transport);

  // Opens `devicePath` at `baud` (for a serial port: exclusively, raw 8N1, DTR and RTS held
  // off). On failure PortHandle is kInvalidHandle and the result is the errno that stopped it;
  // 0 on success.
  int Open(const std::string& devicePath, int baud);
  // Releases the port. PortHandle keeps its value, as the callers expect.
  void Close();
  bool IsOpen() const;

  // Purges unread input, writes TxBuffer[0..count) and waits until it has left.
  bool SendBytes(std::uint32_t count);
  // SendBytes without the purge, for command bytes that a payload's SendBytes follows at
  // once: nothing is read between the two, so that purge discards every byte this one would.
  bool SendBytesBeforePayload(std::uint32_t count);
  // Blocks until the driver holds nothing unsent.
  void FlushFileBuffers();
  // Ends as soon as more than ReplyThreshold bytes are queued, or after 100 polls of 2 ms.
  void WaitForReply();
  // Takes what is queued, at most `limit` bytes, into RxBuffer; sets BytesRead.
  void ReceiveReply(std::uint32_t limit);
  // Bytes queued in the input, without reading them; 0 when the port is not open.
  std::uint32_t QueuedBytes() const;

  // Called with every byte sent and received (for --trace); empty by default.
  void SetTraceSink(TraceSink sink);

  // A stop asked for from elsewhere (a signal). Once `*stop` is set, every exchange that has
  // not begun is refused before a byte goes out (see BeginExchange), so that a command ends at
  // the next exchange boundary, seeing no reply. Null: never stopped.
  void StopWhen(const std::atomic<bool>* stop);
  // For the exchanges: false, with the refusal noted, when a stop has been asked for.
  // `command` and `block` (-1: none) say which exchange it was.
  bool BeginExchange(std::uint8_t command, int block = -1);
  // An exchange was refused to a stop; which one.
  bool Interrupted() const { return refusedCommand_ != 0; }
  std::uint8_t RefusedCommand() const { return refusedCommand_; }
  int RefusedBlock() const { return refusedBlock_; }

  int PortHandle = kNoHandle;
  std::string PortName;
  std::array<std::uint8_t, kBufferSize> TxBuffer{};
  std::array<std::uint8_t, kBufferSize> RxBuffer{};
  std::uint32_t BytesRead = 0;
  std::uint32_t ReplyThreshold = 0;
  // A version query takes what the unit has answered by the end of this pause as its reply.
  static constexpr std::chrono::milliseconds kQueryPause{10};
  std::chrono::milliseconds QueryPause = kQueryPause;

 private:
  // Writes TxBuffer[0..count) and waits until it has left.
  bool Transmit(std::uint32_t count);
  void Trace(Direction direction, const std::uint8_t* bytes, std::size_t count) const;

  std::unique_ptr<Transport> transport_;
  TraceSink trace_;
  const std::atomic<bool>* stop_ = nullptr;
  std::uint8_t refusedCommand_ = 0;  // the first exchange refused to a stop
  int refusedBlock_ = -1;
};

}  // namespace quorvel
