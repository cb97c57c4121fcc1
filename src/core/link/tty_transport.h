#pragma once

#include <termios.h>

#include "link/transport.h"

namespace quorvel {

// A serial port through termios: opened exclusively (a lock, and TIOCEXCL where the kernel
// forgets it with its last holder), raw 8N1 at 38400, 57600 or 115200 with no flow control and
// DTR and RTS held off. The reply wait sleeps in poll() and wakes once the reply is complete.
// Each call makes only the system calls it needs: a drain with nothing written since the last
// one, and a count of what the wait has just seen queued, are not asked of the kernel again.
class TtyTransport : public Transport {
 public:
  TtyTransport() = default;
  ~TtyTransport() override;
  TtyTransport(const TtyTransport&) = delete;
  TtyTransport& operator=(const TtyTransport&) = delete;

  // EINVAL for any other speed.
  int Open(const std::string& devicePath, int baud) override;
  void Close() override;
  bool IsOpen() const override;
  int Handle() const override;

  void Purge() override;
  std::size_t Write(const std::uint8_t* bytes, std::size_t count) override;
  bool Drain() override;
  std::uint32_t Queued() const override;
  bool AwaitMoreThan(std::uint32_t threshold, Clock::time_point deadline) override;
  std::size_t Read(std::uint8_t* into, std::size_t limit) override;

 private:
  // True when poll() now wakes exactly once more than `threshold` bytes are queued.
  bool SetWakeCount(std::uint32_t threshold);

  int fd_ = -1;
  // The line settings as last applied, so that a new wake count needs one call.
  termios settings_{};
  // VMIN as last applied: poll() on a tty reports data only once that many bytes are queued.
  int wakeCount_ = -1;
  // Something was written that no drain has seen leave yet.
  bool unsent_ = false;
  // Bytes the last wait saw queued, that no read has taken yet.
  std::size_t seenQueued_ = 0;
};

}  // namespace quorvel
