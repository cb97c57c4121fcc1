/*
 * Parses the bytes sent to a simulated programmer unit and works out its replies from the flash
 * and protection held here. Each byte goes to the command parser or, in upgrade mode, to the line
 * parser; a completed command or line is recorded, matched against the faults and then carried
 * out, which may change the chip or switch the mode. Both parsers share the pending buffer, its
 * expected length and the flag for a trailing line end. Nothing here locks, so use from several
 * threads needs a lock outside.
 */
#include "unit_model.h"

#include <algorithm>
#include <stdexcept>

#include "link/firmware_protocol.h"

namespace quorvel::sim {

namespace {

constexpr std::size_t kBlockSize = 64;
// What a wrong identify answer adds up to: an id no chip of the table has.
constexpr int kWrongChipId = 5;

bool IsLineEnd(std::uint8_t byte) { return byte == '\r' || byte == '\n'; }

// The length of the command a byte starts, payload included; 0 when it starts none.
std::size_t CommandLength(std::uint8_t first) {
  // The first byte alone fixes the length, so payload bytes are never taken for commands. An 'x'
  // takes 66 bytes: the letter, the block number and 64 of data.
  switch (first) {
    case 'K': case 'z': case 'i': case 's': case 'v': return 1;
    case 'c': case 'X': case 'W': case 'O': return 2;
    case 'w': return 1 + kBlockSize;
    case 'x': return 2 + kBlockSize;
    case static_cast<std::uint8_t>(kFirmwareStartCommand): return FirmwareStart.size();
    default: return 0;
  }
}

// The length of the whole reply to a command whose reply has one; nothing where it varies
// (the queries' texts) or there is none (the speed command).
std::optional<std::size_t> FixedReplyLength(char command, bool readReply65) {
  // SetFaults uses this to tell whether a short reply would really be short, so it must agree with
  // what Execute sends.
  switch (command) {
    case 'K': case 'x': case 'z': case 'w': case kFirmwareLineCommand: return 1;
    case 'c': case 'W': case kFirmwareStartCommand: return 2;
    case 'X': return readReply65 ? 1 + kBlockSize : 2 + kBlockSize;
    default: return std::nullopt;
  }
}

bool IsFaultCommand(char command) {
  // The line command needs its own test, because ':' starts nothing outside upgrade mode and has
  // length 0 there.
  return command == kFirmwareLineCommand ||
         CommandLength(static_cast<std::uint8_t>(command)) != 0;
}

std::optional<int> HexDigit(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

// The first byte a right answer to `command` starts with, where the program judges it;
// garbage never starts with it, so that it is always taken for a failure.
std::optional<std::uint8_t> JudgedFirstByte(char command, std::optional<int> block) {
  switch (command) {
    case 'K': case 'x': case 'z': case 'w': return kAck;
    // Reads the block without a check, so a caller asking about 'X' must pass one.
    case 'X': return static_cast<std::uint8_t>(*block);
    case kFirmwareStartCommand: return FirmwareStartAck;
    case kFirmwareLineCommand: return FirmwarePrompt;
    default: return std::nullopt;
  }
}

}  // namespace

UnitModel::UnitModel(SimOptions options) : options_(std::move(options)), chip_(options_.chip) {
  SetChip(options_.chip);
  // SetFaults checks these and sizes the counts to match. It gets a copy because it assigns to
  // options_.faults itself.
  std::vector<Fault> faults = options_.faults;
  SetFaults(std::move(faults));
}

std::optional<UnitReaction> UnitModel::Receive(std::uint8_t byte) {
  if (disconnected_) return std::nullopt;
  receivedBytes_.push_back(byte);
  // The mode is looked up for each byte, so a firmware line glued to the start sequence in one
  // buffer already reaches the line parser.
  return upgradeMode_ ? ReceiveLineByte(byte) : ReceiveCommandByte(byte);
}

std::vector<UnitReaction> UnitModel::Receive(std::span<const std::uint8_t> bytes) {
  std::vector<UnitReaction> reactions;
  for (std::uint8_t byte : bytes) {
    if (auto reaction = Receive(byte)) reactions.push_back(std::move(*reaction));
  }
  return reactions;
}

void UnitModel::SetChip(Chip chip) {
  chip_ = chip;
  // Only the chip's contents are replaced: a half-received command, the fault counts and the
  // upgrade mode carry on. Without a chip the flash is empty.
  flash_.assign(static_cast<std::size_t>(BlockCount(chip)) * kBlockSize, 0x00);
  protection_.fill(0);
}

void UnitModel::SetFlash(const std::vector<std::uint8_t>& flash) {
  if (flash.size() != flash_.size()) {
    throw std::invalid_argument("flash of " + std::to_string(flash.size()) + " bytes for " +
                                ChipName(chip_) + ", which holds " +
                                std::to_string(flash_.size()));
  }
  flash_ = flash;
}

void UnitModel::SetProtection(const std::array<std::uint8_t, 64>& protection) {
  protection_ = protection;
}

void UnitModel::SetFaults(std::vector<Fault> faults) {
  // The whole list is checked before anything is stored, so a throw leaves the old faults and
  // their counts in place.
  for (const Fault& fault : faults) {
    const char c = fault.command;
    if (!IsFaultCommand(c)) {
      throw std::invalid_argument("fault at an unknown command (byte " +
                                  std::to_string(static_cast<unsigned char>(c)) + ")");
    }
    if (fault.occurrence < 0) throw std::invalid_argument("fault with a negative occurrence");
    if (fault.block) {
      if (c != 'X' && c != 'x')
        throw std::invalid_argument(std::string("fault at a block of '") + c +
                                    "', which has no block");
      if (*fault.block < 0 || *fault.block > 255)
        throw std::invalid_argument("fault at block " + std::to_string(*fault.block) +
                                    ", outside 0..255");
    }
    const bool unjudged = c == 'i' || c == 's' || c == 'v' || c == 'O';
    if (unjudged && (fault.kind == FaultKind::WrongReply || fault.kind == FaultKind::LateReply))
      throw std::invalid_argument(std::string("a wrong or late reply to '") + c +
                                  "' means nothing: its answer is not judged");
    if (fault.kind == FaultKind::ShortReply) {
      if (fault.replyLength < 1)
        throw std::invalid_argument("a short reply of " + std::to_string(fault.replyLength) +
                                    " bytes: give at least 1 (no-reply sends none)");
      if (c == 'O')
        throw std::invalid_argument("a short reply to 'O' means nothing: it has no reply");
      const auto whole = FixedReplyLength(c, options_.readReply65);
      // A full 'X' reply has 66 bytes, so 65 is accepted and 66 refused. A one-byte reply such as
      // that to 'K' allows no short length at all. The query texts have no fixed length, so they
      // pass here.
      if (whole && static_cast<std::size_t>(fault.replyLength) >= *whole)
        throw std::invalid_argument(std::string("a short reply of ") +
                                    std::to_string(fault.replyLength) + " bytes to '" + c +
                                    "' is not short: its whole reply is " +
                                    std::to_string(*whole));
    }
  }
  options_.faults = std::move(faults);
  faultCounts_.assign(options_.faults.size(), 0);
}

void UnitModel::ClearReceived() {
  receivedBytes_.clear();
  commands_.clear();
  unknownBytes_.clear();
  firmwareLines_.clear();
  // The flag promises that commands_ and firmwareLines_ have a last entry to append to; left set,
  // a late line end would call back() on empty lists. A command still being collected is kept and
  // recorded once complete.
  lineEndBelongsToLast_ = false;
}

std::optional<UnitReaction> UnitModel::ReceiveCommandByte(std::uint8_t byte) {
  if (pending_.empty()) {
    if (lineEndBelongsToLast_ && IsLineEnd(byte)) {
      // The line end of the upgrade's last line, which came after the line was complete.
      commands_.back().push_back(byte);
      firmwareLines_.back().push_back(static_cast<char>(byte));
      return std::nullopt;
    }
    // Any other byte ends the wait for a line end, so a later CR or LF counts as unknown.
    lineEndBelongsToLast_ = false;
    pendingLength_ = CommandLength(byte);
    if (pendingLength_ == 0) {
      unknownBytes_.push_back(byte);
      return std::nullopt;
    }
  }
  pending_.push_back(byte);
  if (pending_.size() < pendingLength_) return std::nullopt;
  return Complete();
}

std::optional<UnitReaction> UnitModel::ReceiveLineByte(std::uint8_t byte) {
  if (pending_.empty()) {
    if (IsLineEnd(byte)) {
      if (lineEndBelongsToLast_) {
        commands_.back().push_back(byte);
        firmwareLines_.back().push_back(static_cast<char>(byte));
      } else {
        unknownBytes_.push_back(byte);
      }
      return std::nullopt;
    }
    lineEndBelongsToLast_ = false;
    pendingLength_ = 0;
  }
  pending_.push_back(byte);
  if (pending_.size() == 3 && pending_[0] == ':') {
    const auto high = HexDigit(pending_[1]);
    const auto low = HexDigit(pending_[2]);
    // ":10" declares 16 data bytes, so the line is complete at 11 + 2 x 16 = 43 characters. With
    // unreadable digits the length stays 0 and only a CR or LF ends the line.
    if (high && low) pendingLength_ = 11 + 2 * static_cast<std::size_t>(*high * 16 + *low);
  }
  if (IsLineEnd(byte) || (pendingLength_ != 0 && pending_.size() == pendingLength_))
    return CompleteLine();
  return std::nullopt;
}

UnitReaction UnitModel::Complete() {
  std::vector<std::uint8_t> command = std::move(pending_);
  // The parser is reset before the command runs, since that may switch modes and the next byte
  // must find an empty buffer. The clear is needed because a moved-from vector has no guaranteed
  // contents.
  pending_.clear();
  pendingLength_ = 0;
  commands_.push_back(command);
  std::optional<int> block;
  if (command[0] == 'X' || command[0] == 'x') block = command[1];
  const Fault* fault = MatchFault(static_cast<char>(command[0]), block);
  return Execute(command, fault);
}

UnitReaction UnitModel::CompleteLine() {
  std::vector<std::uint8_t> line = std::move(pending_);
  pending_.clear();
  pendingLength_ = 0;
  // Set even when a CR completed the line, so that the LF of a CR LF pair joins the same record.
  lineEndBelongsToLast_ = true;
  commands_.push_back(line);
  firmwareLines_.emplace_back(line.begin(), line.end());

  UnitReaction reaction;
  if (const Fault* fault = MatchFault(kFirmwareLineCommand, std::nullopt)) {
    switch (fault->kind) {
      case FaultKind::NoReply: return reaction;
      case FaultKind::WrongReply: reaction.reply = {kFirmwareError}; return reaction;
      case FaultKind::Garbage: reaction.reply = Garbage(FirmwarePrompt); return reaction;
      case FaultKind::Disconnect:
        disconnected_ = true;
        reaction.disconnect = true;
        return reaction;
      case FaultKind::LateReply: reaction.late = true; break;
      case FaultKind::ShortReply: break;  // a one-byte answer cannot be cut short
    }
  }
  // ":00000001FF" ends the upgrade. The fault kinds that return above skip this, so after a wrong
  // reply to that line the unit still takes lines; a late reply does switch the mode.
  if (line.size() >= 3 && line[1] == '0' && line[2] == '0') upgradeMode_ = false;
  reaction.reply = {FirmwarePrompt};
  return reaction;
}

UnitReaction UnitModel::Execute(const std::vector<std::uint8_t>& command, const Fault* fault) {
  const char letter = static_cast<char>(command[0]);
  std::optional<int> block;
  if (letter == 'X' || letter == 'x') block = command[1];

  UnitReaction reaction;
  // The kinds that return inside this switch leave chip, speed and mode untouched; a late or short
  // reply goes on to the normal handling below.
  if (fault) {
    switch (fault->kind) {
      case FaultKind::NoReply: return reaction;
      case FaultKind::Disconnect:
        disconnected_ = true;
        reaction.disconnect = true;
        return reaction;
      case FaultKind::Garbage:
        reaction.reply = Garbage(JudgedFirstByte(letter, block));
        return reaction;
      case FaultKind::WrongReply:
        switch (letter) {
          case 'c': reaction.reply = IdentifyReply(kWrongChipId); break;
          // The data is that of the requested block and only the echo is wrong; block 255 echoes
          // 0.
          case 'X': reaction.reply = ReadBlockReply(*block, (*block + 1) & 0xFF); break;
          case 'W': {
            // The cast wraps, so a sum of 0xFFFF is answered as 0.
            const auto sum = static_cast<std::uint16_t>(FlashSum() + 1);
            reaction.reply = {static_cast<std::uint8_t>(sum >> 8),
                              static_cast<std::uint8_t>(sum & 0xFF)};
            break;
          }
          case kFirmwareStartCommand: reaction.reply = {kFirmwareNak}; break;
          default: reaction.reply = {kRefusal}; break;  // reset, write, erase, secure
        }
        return reaction;
      case FaultKind::LateReply: reaction.late = true; break;
      case FaultKind::ShortReply: break;  // cut below, once the command has taken effect
    }
  }

  switch (letter) {
    case 'c':
      if (command[1] == '3') reaction.reply = IdentifyReply(ChipIdOf(chip_));
      break;
    case 'K': reaction.reply = {kAck}; break;
    case 'X': reaction.reply = ReadBlockReply(*block, *block); break;
    case 'x':
      // The range test keeps the copy inside flash_: block 10 fills bytes 640 to 703. Mode 1
      // forbids only reads, so it still accepts the write.
      if (*block < BlockCount(chip_) && BlockMode(*block) <= 1) {
        std::copy(command.begin() + 2, command.end(),
                  flash_.begin() + static_cast<std::ptrdiff_t>(*block * kBlockSize));
        reaction.flashMicros = options_.flashWriteMicros;
        reaction.reply = {kAck};
      } else {
        reaction.reply = {kRefusal};
      }
      break;
    case 'z':
      if (chip_ == Chip::None) {
        reaction.reply = {kRefusal};
      } else {
        // Erase ignores the block modes and opens every block again, so a write refused before it
        // succeeds afterwards.
        std::fill(flash_.begin(), flash_.end(), 0x00);
        protection_.fill(0);
        reaction.flashMicros = options_.flashWriteMicros;
        reaction.reply = {kAck};
      }
      break;
    case 'w':
      if (chip_ == Chip::None) {
        reaction.reply = {kRefusal};
      } else {
        // The new modes replace the old ones whatever those were, and govern reads and writes from
        // the next command on.
        std::copy(command.begin() + 1, command.end(), protection_.begin());
        reaction.flashMicros = options_.flashWriteMicros;
        reaction.reply = {kAck};
      }
      break;
    case 'W':
      if (command[1] == 0x01) {
        const std::uint16_t sum = FlashSum();
        reaction.reply = {static_cast<std::uint8_t>(sum >> 8),
                          static_cast<std::uint8_t>(sum & 0xFF)};
      }
      break;
    case 'O':
      switch (command[1]) {
        // The speed is only recorded here, and the command gets no reply.
        case 0: requestedBaud_ = 38400; break;
        case 1: requestedBaud_ = 57600; break;
        case 2: requestedBaud_ = 115200; break;
        default: break;  // a code the unit does not know leaves the speed alone
      }
      break;
    case 'i':
      reaction.reply.assign(options_.deviceType.begin(), options_.deviceType.end());
      break;
    case 's':
      reaction.reply.assign(options_.softwareVersion.begin(), options_.softwareVersion.end());
      break;
    case 'v':
      reaction.reply.assign(options_.hardwareVersion.begin(), options_.hardwareVersion.end());
      break;
    case kFirmwareStartCommand:
      // Only the first byte chose this case. A sequence that differs later is consumed without a
      // reply and without entering upgrade mode.
      if (std::equal(command.begin(), command.end(), FirmwareStart.begin(), FirmwareStart.end())) {
        upgradeMode_ = true;
        reaction.reply = {FirmwareStartAck, FirmwarePrompt};
      }
      break;
    default: break;
  }
  // Cut only after the command has taken effect: a read cut to 10 bytes sends the echo and 9 data
  // bytes. The size test keeps resize from padding a reply that is already shorter, such as a
  // brief query text.
  if (fault && fault->kind == FaultKind::ShortReply &&
      reaction.reply.size() > static_cast<std::size_t>(fault->replyLength))
    reaction.reply.resize(static_cast<std::size_t>(fault->replyLength));
  return reaction;
}

std::vector<std::uint8_t> UnitModel::IdentifyReply(int chipId) const {
  // Split over both bytes, so that only their sum identifies the chip.
  const int high = chipId / 2;
  return {static_cast<std::uint8_t>(high), static_cast<std::uint8_t>(chipId - high)};
}

std::vector<std::uint8_t> UnitModel::ReadBlockReply(int block, int echo) const {
  std::vector<std::uint8_t> reply;
  reply.reserve(2 + kBlockSize);
  reply.push_back(static_cast<std::uint8_t>(echo));
  // Only mode 0 may be read. The zeros sent otherwise look the same as an erased block.
  if (block < BlockCount(chip_) && BlockMode(block) == 0) {
    const auto start = flash_.begin() + static_cast<std::ptrdiff_t>(block * kBlockSize);
    reply.insert(reply.end(), start, start + kBlockSize);
  } else {
    reply.insert(reply.end(), kBlockSize, 0x00);
  }
  if (!options_.readReply65) reply.push_back(kReadTrailer);
  return reply;
}

std::uint16_t UnitModel::FlashSum() const {
  unsigned sum = 0;
  for (std::uint8_t byte : flash_) sum += byte;
  // The sum keeps its low 16 bits: five blocks of 0xFF add up to 81600, which gives 16064.
  return static_cast<std::uint16_t>(sum & 0xFFFF);
}

int UnitModel::BlockMode(int block) const {
  // Block 6 lies in byte 1 with a shift of 6 - 2 x 2 = 2, so its mode is bits 3 and 2. Block
  // numbers up to 255 stay within the 64 bytes.
  const int shift = 6 - 2 * (block % 4);
  return (protection_[static_cast<std::size_t>(block / 4)] >> shift) & 0x3;
}

const Fault* UnitModel::MatchFault(char command, std::optional<int> block) {
  const Fault* hit = nullptr;
  for (std::size_t i = 0; i < options_.faults.size(); ++i) {
    const Fault& fault = options_.faults[i];
    if (fault.command != command) continue;
    if (fault.block && fault.block != block) continue;
    // Counted even when an earlier fault has already hit, so each fault sees every command that
    // matches it. Two 'x' faults with occurrences 1 and 2 thus fire at the first and second write.
    // When several are due at once, the first in the list wins.
    ++faultCounts_[i];
    if (!hit && (fault.occurrence == 0 || faultCounts_[i] == fault.occurrence)) hit = &fault;
  }
  return hit;
}

std::vector<std::uint8_t> UnitModel::Garbage(std::optional<std::uint8_t> avoidFirst) {
  std::uniform_int_distribution<int> length(3, 8);
  std::uniform_int_distribution<int> value(0, 255);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length(garbageSource_)));
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(value(garbageSource_));
  // Flipping the top bit always gives a different value, for example 0x6F becomes 0xEF. The length
  // is at least 3, so a first byte exists.
  if (avoidFirst && bytes[0] == *avoidFirst) bytes[0] = static_cast<std::uint8_t>(*avoidFirst ^ 0x80);
  return bytes;
}

}  // namespace quorvel::sim
