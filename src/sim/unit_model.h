#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorvel::sim {

enum class Chip { None, CY8C22213, CY8C24223, CY8C26233, CY8C27243 };

// "CY8C27243" -> Chip::CY8C27243, "none" -> Chip::None; nothing for an unknown name.
std::optional<Chip> ChipFromName(const std::string& name);

enum class FaultKind {
  NoReply,     // the unit swallows the command and says nothing
  WrongReply,  // a wrong echo for a read block, a byte other than "o" where "o" is due
  LateReply,   // the right reply, but only after the program's wait has given up
  Garbage,     // a few random bytes instead of the reply
  Disconnect,  // the unit goes away: the pty is closed for good
};

// A fault fires at the command `command` (its ASCII letter, e.g. 'x'); for the block
// commands optionally only at block `block`. `occurrence` counts matching commands from 1
// (0: every matching command).
struct Fault {
  char command = 0;
  std::optional<int> block;
  FaultKind kind = FaultKind::NoReply;
  int occurrence = 1;
};

struct SimOptions {
  Chip chip = Chip::CY8C27243;
  // Send 65 bytes for a read block instead of 66, so the program's wait runs to its end.
  bool readReply65 = false;
  // Pace every byte at the line's configured speed (10 bits a byte) and take
  // flashWriteMicros for each block written; off, the unit answers at once.
  bool pace = false;
  int flashWriteMicros = 0;
  std::vector<Fault> faults;
  // The three query answers; an empty one means the query gets no reply.
  std::string deviceType = "PSoC1 Programmer\r";
  std::string softwareVersion = "12";
  std::string hardwareVersion = "21";
};

// The programmer unit's side of the command table, with its target chip: bytes in, bytes out,
// no I/O and no clock.
class UnitModel {
 public:
  explicit UnitModel(SimOptions options = {});
  // ... (the implementer completes this class)
};

}  // namespace quorvel::sim
