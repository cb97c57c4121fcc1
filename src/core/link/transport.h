#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvel {

// One byte stream to a programmer unit, under the link: a serial port (TtyTransport), or the
// simulated unit in process for tests that are not about the wire. It knows nothing of
// commands; the link makes the exchanges of them. One caller at a time; nothing here locks.
class Transport {
 public:
  using Clock = std::chrono::steady_clock;

  virtual ~Transport() = default;

  // 0 when open, else the errno that stopped it.
  virtual int Open(const std::string& devicePath, int baud) = 0;
  // Harmless when nothing is open.
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // What the link shows as PortHandle while open: the descriptor of a serial port.
  virtual int Handle() const = 0;

  // Throws away every received byte not yet read.
  virtual void Purge() = 0;
  // Writes the bytes; how many went out (fewer when the line failed or stalled).
  virtual std::size_t Write(const std::uint8_t* bytes, std::size_t count) = 0;
  // Blocks until nothing written is left unsent; false when that failed.
  virtual bool Drain() = 0;
  // Received bytes waiting to be read, without reading them.
  virtual std::uint32_t Queued() const = 0;
  // Blocks until more than `threshold` bytes are queued (true), or until `deadline` (false).
  virtual bool AwaitMoreThan(std::uint32_t threshold, Clock::time_point deadline) = 0;
  // Takes at most `limit` of the bytes already queued, without waiting; how many it took.
  virtual std::size_t Read(std::uint8_t* into, std::size_t limit) = 0;
};

}  // namespace quorvel
