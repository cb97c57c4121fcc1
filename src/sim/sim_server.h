#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "unit_model.h"

namespace quorvel::sim {

// A UnitModel served on a pseudo-terminal by a thread of its own, until destroyed.
// Every accessor is safe to call while the program talks to the unit. The server keeps a
// descriptor of the slave side open, so the program may close and reopen the port at will;
// it sets the line raw at 57600 bit/s until the program sets it up.
// A Disconnect fault closes the pty: the program's calls on its open port fail at once (the
// line hangs up), the device path is gone, and the unit answers nothing more; no other pty
// gets its path while the server lives.
// Throws std::invalid_argument for faults that mean nothing (see UnitModel::SetFaults) and
// std::system_error when no pty can be had.
class SimServer {
 public:
  explicit SimServer(SimOptions options = {});
  ~SimServer();
  SimServer(const SimServer&) = delete;
  SimServer& operator=(const SimServer&) = delete;

  // The slave side, for SerialLink::Open.
  const std::string& DevicePath() const;

  // Every byte the unit has received, in order, and one entry per command it has parsed
  // (the command's bytes, payload included), for wire-exact assertions.
  std::vector<std::uint8_t> ReceivedBytes() const;
  std::vector<std::vector<std::uint8_t>> ReceivedCommands() const;
  void ClearReceived();

  // The simulated chip.
  std::vector<std::uint8_t> Flash() const;  // the chip's whole flash (its block count x 64)
  void SetFlash(const std::vector<std::uint8_t>& flash);
  std::array<std::uint8_t, 64> Protection() const;
  void SetProtection(const std::array<std::uint8_t, 64>& protection);
  void SetChip(Chip chip);
  void SetFaults(std::vector<Fault> faults);

  // The speed the pty is set to now (termios as the program set it), in bit/s; 0 after a
  // disconnect.
  int CurrentBaud() const;

  // Bytes the unit sends unprompted now, unpaced (to test that stale input is purged).
  void InjectReply(const std::vector<std::uint8_t>& bytes);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel::sim
