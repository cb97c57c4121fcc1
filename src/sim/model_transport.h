#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "link/transport.h"
#include "unit_model.h"

namespace quorvel::sim {

// A UnitModel under the link, in process: what the link writes goes straight into the model,
// and its replies are queued at once, unpaced (a late one after kLateReplyDelay), with no pty
// and no thread. For tests that are not about the wire; those that are go through the serial
// port against SimServer. `unit` must outlive the transport; the device path and the baud are
// not looked at.
class ModelTransport : public Transport {
 public:
  explicit ModelTransport(UnitModel& unit) : unit_(unit) {}

  // ENOENT once the unit has disconnected, as its pty would be gone.
  int Open(const std::string& devicePath, int baud) override;
  void Close() override;
  bool IsOpen() const override { return open_; }
  int Handle() const override { return 0; }

  void Purge() override;
  // Nothing reaches a unit that has disconnected.
  std::size_t Write(const std::uint8_t* bytes, std::size_t count) override;
  bool Drain() override { return open_ && !unit_.Disconnected(); }
  std::uint32_t Queued() const override;
  bool AwaitMoreThan(std::uint32_t threshold, Clock::time_point deadline) override;
  std::size_t Read(std::uint8_t* into, std::size_t limit) override;

 private:
  // A reply byte and when it reaches the link.
  struct Incoming {
    Clock::time_point arrives;
    std::uint8_t byte;
  };

  UnitModel& unit_;
  bool open_ = false;
  std::deque<Incoming> input_;  // in the order of arrival
};

}  // namespace quorvel::sim
