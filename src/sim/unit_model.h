#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace quorvel::sim {

enum class Chip { None, CY8C22213, CY8C24223, CY8C26233, CY8C27243 };

// "CY8C27243" -> Chip::CY8C27243, "none" -> Chip::None (letter case does not matter);
// nothing for an unknown name.
std::optional<Chip> ChipFromName(const std::string& name);
std::string ChipName(Chip chip);  // "CY8C27243", ..., "none"
int BlockCount(Chip chip);        // 64-byte flash blocks; 0 without a chip
int ChipIdOf(Chip chip);          // the sum the identify answer adds up to; 0 without a chip

enum class FaultKind {
  NoReply,     // the unit swallows the command and says nothing
  // A wrong echo for a read block (block + 1, with the block's data), kRefusal where "o" is
  // due, an identify answer that adds up to 5 (no chip has that id), a checksum one too high,
  // kFirmwareNak to FirmwareStart and kFirmwareError to a firmware line.
  WrongReply,
  LateReply,   // the right reply, but only after the program's wait has given up
  // 3 to 8 random bytes instead of the reply; where the program judges the first byte (an
  // acknowledgement, a read block's echo, the upgrade's answers) it is never the right one.
  Garbage,
  Disconnect,  // the unit goes away: the pty is closed for good
  // Only the first Fault::replyLength bytes of the right reply, as from a unit cut off
  // mid-answer; the command takes effect.
  ShortReply,
};

// A fault fires at the command `command` (its ASCII letter, e.g. 'x'); for the block
// commands optionally only at block `block`. `occurrence` counts matching commands from 1
// (0: every matching command). The firmware upgrade's entry sequence counts as the command
// kFirmwareStartCommand, each firmware line as kFirmwareLineCommand.
// A faulted command other than LateReply does not take effect (nothing is written, erased,
// stored or switched); a late one does, and the unit works on nothing else until its late
// reply has gone out.
struct Fault {
  char command = 0;
  std::optional<int> block{};
  FaultKind kind = FaultKind::NoReply;
  int occurrence = 1;
  int replyLength = 0;  // ShortReply: the bytes that go out, at least 1
};

inline constexpr char kFirmwareStartCommand = 0x1B;  // the first byte of FirmwareStart
inline constexpr char kFirmwareLineCommand = ':';    // the record mark of a HEX line

inline constexpr std::uint8_t kAck = 'o';
inline constexpr std::uint8_t kRefusal = 'n';      // the unit's "no": a refused write, and WrongReply
inline constexpr std::uint8_t kReadTrailer = 'o';  // the byte after a block's 64 data bytes
inline constexpr std::uint8_t kFirmwareNak = 0x15;   // WrongReply to FirmwareStart
inline constexpr std::uint8_t kFirmwareError = '!';  // WrongReply to a firmware line
// How long a LateReply is held back: past the program's 100 x 2 ms wait.
inline constexpr std::chrono::milliseconds kLateReplyDelay{300};

struct SimOptions {
  Chip chip = Chip::CY8C27243;
  // Send 65 bytes for a read block instead of 66, so the program's wait runs to its end.
  bool readReply65 = false;
  // Pace every byte at the line's configured speed (10 bits a byte) and take
  // flashWriteMicros for each block written (and once for an erase and once for a secure,
  // each of which rewrites flash too); off, the unit answers at once.
  bool pace = false;
  int flashWriteMicros = 0;
  // How much later every reply reaches the program than the unit has it ready, paced or not,
  // as a USB serial adapter's latency timer holds a short reply back.
  int replyLatencyMicros = 0;
  std::vector<Fault> faults{};
  // The three query answers; an empty one means the query gets no reply.
  std::string deviceType = "PSoC1 Programmer\r";
  std::string softwareVersion = "12";
  std::string hardwareVersion = "21";
};

// What the unit does once a command is complete.
struct UnitReaction {
  std::vector<std::uint8_t> reply;  // may be empty: no reply
  bool late = false;                // hold the reply back by kLateReplyDelay
  bool disconnect = false;          // the unit goes away instead of answering
  int flashMicros = 0;              // flash work before the reply (paced servers only)
};

// The programmer unit's side of the command table, with its target chip: bytes in, bytes out,
// no I/O and no clock. Commands are parsed from the byte stream, however it is split or glued;
// a byte that starts no known command is ignored and recorded.
//
// Protection: 64 bytes, 2 bits per block, 4 blocks per byte, block 4k+0 in the top bits of
// byte k. Mode 0 is open, 1 (factory) forbids external reads, 2 (field) external reads and
// writes, 3 (full) likewise. A block that forbids reading reads back as zeros, one that forbids
// writing refuses the write with kRefusal; the checksum always sees the real flash.
// A block beyond the chip reads as zeros and refuses writes. Without a chip the identify answer
// is 0 0 and erase and secure are refused too. The identify answer splits the chip's id over
// both bytes (10 as 5 5), so that only their sum identifies it.
//
// Firmware upgrade: after FirmwareStart the unit answers FirmwareStartAck and FirmwarePrompt,
// then takes lines. A line ends after the length its HEX record declares (":" and two hex
// digits give 11 + 2 x length characters), or at a CR or LF when that comes first or the length
// cannot be read; a CR or LF right after a line belongs to it. Each line gets FirmwarePrompt;
// a line whose characters 1 and 2 are "00" ends the upgrade mode. Any byte other than CR or LF
// starts a line.
class UnitModel {
 public:
  explicit UnitModel(SimOptions options = {});

  // Takes the next received byte; when it completes a command, what the unit does.
  std::optional<UnitReaction> Receive(std::uint8_t byte);
  // All reactions to `bytes`, in order.
  std::vector<UnitReaction> Receive(std::span<const std::uint8_t> bytes);

  Chip CurrentChip() const { return chip_; }
  // A new chip in the socket: erased flash of its size, open protection.
  void SetChip(Chip chip);
  const std::vector<std::uint8_t>& Flash() const { return flash_; }
  // Throws std::invalid_argument unless `flash` is exactly the chip's size.
  void SetFlash(const std::vector<std::uint8_t>& flash);
  const std::array<std::uint8_t, 64>& Protection() const { return protection_; }
  void SetProtection(const std::array<std::uint8_t, 64>& protection);
  // Replaces the faults and restarts their counts. Throws std::invalid_argument for a fault
  // that means nothing: a block on a command without one, a negative occurrence, a wrong or
  // late reply to a command the program does not judge (the queries, the speed command), an
  // unknown command letter, a short reply that is not shorter than the command's whole one.
  void SetFaults(std::vector<Fault> faults);

  // The baud the last speed command asked for; nothing before one.
  std::optional<int> RequestedBaud() const { return requestedBaud_; }
  bool InUpgradeMode() const { return upgradeMode_; }
  bool Disconnected() const { return disconnected_; }

  // Records for wire-exact assertions: every byte received, one entry per parsed command
  // (payload included), the bytes that started no command, and the firmware lines.
  const std::vector<std::uint8_t>& ReceivedBytes() const { return receivedBytes_; }
  const std::vector<std::vector<std::uint8_t>>& ReceivedCommands() const { return commands_; }
  const std::vector<std::uint8_t>& UnknownBytes() const { return unknownBytes_; }
  const std::vector<std::string>& FirmwareLines() const { return firmwareLines_; }
  void ClearReceived();

 private:
  std::optional<UnitReaction> ReceiveCommandByte(std::uint8_t byte);
  std::optional<UnitReaction> ReceiveLineByte(std::uint8_t byte);
  UnitReaction Complete();
  UnitReaction CompleteLine();
  UnitReaction Execute(const std::vector<std::uint8_t>& command, const Fault* fault);
  std::vector<std::uint8_t> IdentifyReply(int chipId) const;
  std::vector<std::uint8_t> ReadBlockReply(int block, int echo) const;
  std::uint16_t FlashSum() const;
  int BlockMode(int block) const;
  const Fault* MatchFault(char command, std::optional<int> block);
  std::vector<std::uint8_t> Garbage(std::optional<std::uint8_t> avoidFirst);

  SimOptions options_;
  Chip chip_;
  std::vector<std::uint8_t> flash_;
  std::array<std::uint8_t, 64> protection_{};
  std::vector<int> faultCounts_;
  std::optional<int> requestedBaud_;
  bool upgradeMode_ = false;
  bool disconnected_ = false;

  // Parser state: the command (or line) being collected and how long it will be.
  std::vector<std::uint8_t> pending_;
  std::size_t pendingLength_ = 0;  // 0 while unknown (a line whose length is not readable)
  bool lineEndBelongsToLast_ = false;

  std::minstd_rand garbageSource_{20240611};

  std::vector<std::uint8_t> receivedBytes_;
  std::vector<std::vector<std::uint8_t>> commands_;
  std::vector<std::uint8_t> unknownBytes_;
  std::vector<std::string> firmwareLines_;
};

}  // namespace quorvel::sim
