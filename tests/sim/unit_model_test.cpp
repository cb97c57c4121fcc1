/*
 * Drives a simulated programmer unit byte by byte and checks what it answers, what it stores and
 * what it records. Small builders put together command and reply bytes; most tests send one
 * command through a helper that insists on a single reaction at its last byte, then compare the
 * reply or look at flash, protection and upgrade mode. Parameterised suites hold the tables for
 * chips, plain commands, protection modes and faults, while single tests cover sequences where
 * earlier commands matter. Nearly every case builds a fresh unit, because flash, protection, fault
 * counts and upgrade mode live on inside a unit from one command to the next.
 */
#include "unit_model.h"

#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "link/firmware_protocol.h"

namespace quorvel::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes ints so that letters, block numbers and values above 127 can stand in one list; the cast
// keeps the low eight bits, so a value such as 255 needs no cast at the call.
Bytes B(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

// Copies the characters alone, without a terminating zero, so a reply compared with it has to
// match in length as well.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A complete write command is 66 bytes: the letter, the block number and 64 data bytes. The block
// is a single byte, so 255 is the highest that fits.
Bytes WriteBlock(int block, std::uint8_t fill) {
  Bytes out = B({'x', block});
  out.insert(out.end(), 64, fill);
  return out;
}

// Unlike a block write this command has no block number: 64 protection bytes follow the letter
// directly, 65 bytes in all.
Bytes Secure(std::uint8_t fill) {
  Bytes out = B({'w'});
  out.insert(out.end(), 64, fill);
  return out;
}

// Each block starts 193 higher than the one before, modulo 256 (64 * 7 + 1 = 449, and 449 - 256 =
// 193). As 193 is odd, 256 blocks in a row all start with a different byte, so data read from the
// wrong block shows.
Bytes Pattern(std::size_t size) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + i / 64);
  return out;
}

// The one reply `bytes` get; fails the test unless exactly one reaction comes, at the last byte.
UnitReaction Only(UnitModel& unit, const Bytes& bytes) {
  // A reaction is not the same as a reply: a command the unit takes in silence still yields a
  // reaction, with empty reply bytes. Collecting reactions rather than replies tells that silence
  // from a command that is still incomplete.
  std::vector<UnitReaction> reactions;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    auto r = unit.Receive(bytes[i]);
    if (r) {
      EXPECT_EQ(i, bytes.size() - 1) << "reacted before the command was complete";
      reactions.push_back(*r);
    }
  }
  // Non-fatal checks are used because GoogleTest's ASSERT macros need a function returning void;
  // the line below therefore has to cope with no reaction at all and hands back a default one.
  EXPECT_EQ(reactions.size(), 1u);
  return reactions.empty() ? UnitReaction{} : reactions.front();
}

// The int start value makes the addition run in int instead of in bytes, so nothing wraps here.
// The largest flash used, 16384 bytes, stays below 16384 * 255 = 4177920.
int Sum(const Bytes& reply) {
  return std::accumulate(reply.begin(), reply.end(), 0);
}

// --- identify -------------------------------------------------------------------------------

struct IdentifyCase {
  Chip chip;
  // The sum of the two reply bytes, not either byte by itself.
  int chipId;
};
// GoogleTest finds this overload by argument type and prints the chip's name in a failure instead
// of the raw bytes of the struct.
void PrintTo(const IdentifyCase& c, std::ostream* os) { *os << ChipName(c.chip); }

class IdentifyTest : public ::testing::TestWithParam<IdentifyCase> {};

// The test pins the sum and leaves the split open: CY8C24223 has 19, which the late_identify fault
// case further down sees as 9 and 10.
TEST_P(IdentifyTest, TwoBytesAddUpToTheChipsId) {
  UnitModel unit({.chip = GetParam().chip});
  const Bytes reply = Only(unit, Text("c3")).reply;
  ASSERT_EQ(reply.size(), 2u);
  EXPECT_EQ(reply[0] + reply[1], GetParam().chipId);
}

// An empty socket still answers with two bytes. Their sum of 0 means both are zero, so a missing
// chip is told by the value and not by silence.
INSTANTIATE_TEST_SUITE_P(EveryChip, IdentifyTest,
                         ::testing::Values(IdentifyCase{Chip::CY8C22213, 16},
                                           IdentifyCase{Chip::CY8C24223, 19},
                                           IdentifyCase{Chip::CY8C26233, 2},
                                           IdentifyCase{Chip::CY8C27243, 10},
                                           IdentifyCase{Chip::None, 0}));

// Names are matched without regard to case, and flash is 64 bytes per block: 32 blocks give 2048
// bytes, 256 give 16384.
TEST(ChipTable, NamesSizesAndIds) {
  struct Row {
    const char* name;
    Chip chip;
    int blocks;
  };
  for (const Row& row : {Row{"CY8C22213", Chip::CY8C22213, 32}, Row{"cy8c24223", Chip::CY8C24223, 64},
                         Row{"CY8C26233", Chip::CY8C26233, 128}, Row{"CY8C27243", Chip::CY8C27243, 256},
                         Row{"None", Chip::None, 0}}) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(ChipFromName(row.name), row.chip);
    EXPECT_EQ(BlockCount(row.chip), row.blocks);
    EXPECT_EQ(UnitModel({.chip = row.chip}).Flash().size(), static_cast<std::size_t>(row.blocks) * 64);
  }
  // An unknown name gives no value, which differs from Chip::None: that is a proper result, and
  // the name "None" asks for it.
  EXPECT_EQ(ChipFromName("CY8C29466"), std::nullopt);
  EXPECT_EQ(ChipFromName(""), std::nullopt);
}

// --- the plain commands ---------------------------------------------------------------------

struct ReplyCase {
  // Also becomes part of the test's name through the lambda at the end of the table, so it has to
  // be unique and made of letters, digits and underscores.
  const char* name;
  SimOptions options;
  Bytes command;
  // Empty means the command is taken without an answer; the unit must still report one reaction
  // for it.
  Bytes reply;
};
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class ReplyTest : public ::testing::TestWithParam<ReplyCase> {};

// Each row runs on its own new unit, so an erase or write in one row cannot change what another
// row reads.
TEST_P(ReplyTest, AnswersAsTheCommandTableSays) {
  UnitModel unit(GetParam().options);
  EXPECT_EQ(Only(unit, GetParam().command).reply, GetParam().reply);
}

// The full reply is 66 bytes: echo, 64 zeros, trailer. Without the trailer it is the 65 bytes of
// the readReply65 mode.
Bytes ErasedReadReply(int echo, bool trailer = true) {
  Bytes out = B({echo});
  out.insert(out.end(), 64, 0x00);
  if (trailer) out.push_back(kReadTrailer);
  return out;
}

// Default options stand for a chip of 256 blocks, which is why block 255 is its last. CY8C22213
// has blocks 0 to 31, so block 32 is the first beyond it: reading there gives zeros with the right
// echo, while writing there is refused with 'n'.
INSTANTIATE_TEST_SUITE_P(
    CommandTable, ReplyTest,
    ::testing::Values(
        ReplyCase{"reset", {}, B({'K'}), B({'o'})},
        ReplyCase{"read_block_0_echo_64_bytes_and_a_66th", {}, B({'X', 0}), ErasedReadReply(0)},
        ReplyCase{"read_last_block", {}, B({'X', 255}), ErasedReadReply(255)},
        ReplyCase{"read_65_byte_mode", {.readReply65 = true}, B({'X', 7}), ErasedReadReply(7, false)},
        ReplyCase{"read_beyond_a_small_chip_is_zeros", {.chip = Chip::CY8C22213}, B({'X', 32}),
                  ErasedReadReply(32)},
        ReplyCase{"write_block", {}, WriteBlock(3, 0xA5), B({'o'})},
        ReplyCase{"write_beyond_the_chip_is_refused", {.chip = Chip::CY8C22213}, WriteBlock(32, 1),
                  B({'n'})},
        ReplyCase{"write_without_a_chip_is_refused", {.chip = Chip::None}, WriteBlock(0, 1), B({'n'})},
        ReplyCase{"erase", {}, B({'z'}), B({'o'})},
        ReplyCase{"erase_without_a_chip_is_refused", {.chip = Chip::None}, B({'z'}), B({'n'})},
        ReplyCase{"secure", {}, Secure(0xFF), B({'o'})},
        ReplyCase{"secure_without_a_chip_is_refused", {.chip = Chip::None}, Secure(0), B({'n'})},
        ReplyCase{"checksum_of_erased_flash", {}, B({'W', 0x01}), B({0, 0})},
        ReplyCase{"checksum_needs_its_0x01", {}, B({'W', 0x02}), Bytes{}},
        ReplyCase{"identify_needs_its_3", {}, Text("c4"), Bytes{}},
        ReplyCase{"speed_gets_no_reply", {}, B({'O', 2}), Bytes{}},
        ReplyCase{"device_type", {}, B({'i'}), Text("PSoC1 Programmer\r")},
        ReplyCase{"software_version", {}, B({'s'}), Text("12")},
        ReplyCase{"hardware_version", {}, B({'v'}), Text("21")},
        ReplyCase{"device_type_of_choice", {.deviceType = "Gang unit\r"}, B({'i'}), Text("Gang unit\r")},
        ReplyCase{"empty_answer_means_no_reply", {.softwareVersion = ""}, B({'s'}), Bytes{}},
        ReplyCase{"firmware_start", {}, Bytes(FirmwareStart.begin(), FirmwareStart.end()),
                  B({FirmwareStartAck, FirmwarePrompt})},
        ReplyCase{"a_wrong_entry_sequence_gets_nothing", {}, B({0x1B, 'U', 'P', 'X'}), Bytes{}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UnitModel, WrittenBlocksReadBackAndCountInTheChecksum) {
  UnitModel unit({.chip = Chip::CY8C24223});
  Bytes block = B({'x', 9});
  // Runs from 200 to 249 and then again from 200 to 213. The values are all above 127, so a byte
  // treated as signed on the way would change the sum.
  for (int i = 0; i < 64; ++i) block.push_back(static_cast<std::uint8_t>(200 + i % 50));
  EXPECT_EQ(Only(unit, block).reply, B({'o'}));

  Bytes expectedRead = B({9});
  expectedRead.insert(expectedRead.end(), block.begin() + 2, block.end());
  expectedRead.push_back(kReadTrailer);
  EXPECT_EQ(Only(unit, B({'X', 9})).reply, expectedRead);
  // Looks past the read command at the stored bytes themselves: block 9 starts at 9 * 64 = 576.
  EXPECT_TRUE(std::equal(block.begin() + 2, block.end(), unit.Flash().begin() + 9 * 64));

  // The rest of the flash is zero, so this block alone makes the checksum: 11225 + 2891 = 14116,
  // or 0x3724, sent high byte first as 0x37, 0x24.
  const int sum = Sum(Bytes(block.begin() + 2, block.end()));
  EXPECT_EQ(Only(unit, B({'W', 1})).reply, B({sum >> 8, sum & 0xFF}));
}

TEST(UnitModel, ChecksumWrapsAt65536AndSeesProtectedFlash) {
  UnitModel unit;  // 16384 bytes: the sum runs far past 16 bits
  const Bytes flash = Pattern(16384);
  unit.SetFlash(flash);
  // 0xFF puts all blocks in mode 3, where a read gives zeros. The checksum must count the real
  // bytes all the same. The lambda is there because std::array has no constructor that fills it
  // with one value.
  unit.SetProtection([] { std::array<std::uint8_t, 64> p; p.fill(0xFF); return p; }());
  // The pattern adds up to 2088960, which is 31 * 65536 + 57344. What remains is 0xE000, so the
  // expected reply is 0xE0, 0x00.
  const unsigned sum = static_cast<unsigned>(Sum(flash)) & 0xFFFF;
  // Guards the test data: with a sum that fits 16 bits the test would pass without any wrapping.
  ASSERT_GT(Sum(flash), 65535);
  EXPECT_EQ(Only(unit, B({'W', 1})).reply, B({static_cast<int>(sum >> 8), static_cast<int>(sum & 0xFF)}));
}

TEST(UnitModel, EraseClearsFlashAndProtection) {
  UnitModel unit({.chip = Chip::CY8C22213, .flashWriteMicros = 900});
  unit.SetFlash(Pattern(2048));
  // 0xAA is binary 10 four times over, mode 2 for each block, so the unit refuses block writes
  // until the erase has cleared it.
  unit.SetProtection([] { std::array<std::uint8_t, 64> p; p.fill(0xAA); return p; }());
  const UnitReaction erase = Only(unit, B({'z'}));
  EXPECT_EQ(erase.flashMicros, 900);
  EXPECT_EQ(unit.Flash(), Bytes(2048, 0x00));
  EXPECT_EQ(unit.Protection(), (std::array<std::uint8_t, 64>{}));
  // The erase has to open the chip in practice too: this write would get 'n' if the old modes were
  // still applied.
  EXPECT_EQ(Only(unit, WriteBlock(0, 0x11)).reply, B({'o'}));
}

// Flash time is tied to work that was done, not to the command letter: the same block write
// reports 1500 while the block is open and 0 once protection refuses it.
TEST(UnitModel, FlashWorkIsReportedForWritesEraseAndSecureOnly) {
  UnitModel unit({.flashWriteMicros = 1500});
  EXPECT_EQ(Only(unit, WriteBlock(1, 2)).flashMicros, 1500);
  EXPECT_EQ(Only(unit, Secure(0)).flashMicros, 1500);
  EXPECT_EQ(Only(unit, B({'X', 1})).flashMicros, 0);
  EXPECT_EQ(Only(unit, B({'K'})).flashMicros, 0);
  unit.SetProtection([] { std::array<std::uint8_t, 64> p; p.fill(0xFF); return p; }());
  EXPECT_EQ(Only(unit, WriteBlock(1, 2)).flashMicros, 0) << "a refused write writes nothing";
}

TEST(UnitModel, SecureStoresTheProtectionBytes) {
  UnitModel unit;
  Bytes command = B({'w'});
  // The values climb from 0 to 189 without repeating, so a byte stored in the wrong place is
  // noticed.
  for (int i = 0; i < 64; ++i) command.push_back(static_cast<std::uint8_t>(i * 3));
  EXPECT_EQ(Only(unit, command).reply, B({'o'}));
  EXPECT_TRUE(std::equal(command.begin() + 1, command.end(), unit.Protection().begin()));
}

TEST(UnitModel, SpeedCommandRecordsTheRequestedBaud) {
  UnitModel unit;
  EXPECT_EQ(unit.RequestedBaud(), std::nullopt);
  // The codes are not in order of speed. Code 1 comes last so that 57600 is the value the unknown
  // code below has to leave standing.
  for (auto [code, baud] : {std::pair{0, 38400}, std::pair{2, 115200}, std::pair{1, 57600}}) {
    EXPECT_TRUE(Only(unit, B({'O', code})).reply.empty());
    EXPECT_EQ(unit.RequestedBaud(), baud);
  }
  // An unknown code still completes the command: it gives one silent reaction, just as a known one
  // does.
  EXPECT_TRUE(Only(unit, B({'O', 7})).reply.empty());
  EXPECT_EQ(unit.RequestedBaud(), 57600) << "an unknown code leaves the speed alone";
}

// A chip change resizes the flash to 128 * 64 = 8192 bytes and drops both the old data and the old
// modes. SetFlash then goes by the new size, so an image as large as the previous chip is
// rejected.
TEST(UnitModel, SetChipPutsInAnErasedOpenChip) {
  UnitModel unit;
  unit.SetFlash(Pattern(16384));
  unit.SetProtection([] { std::array<std::uint8_t, 64> p; p.fill(0x55); return p; }());
  unit.SetChip(Chip::CY8C26233);
  EXPECT_EQ(unit.CurrentChip(), Chip::CY8C26233);
  EXPECT_EQ(unit.Flash(), Bytes(8192, 0x00));
  EXPECT_EQ(unit.Protection(), (std::array<std::uint8_t, 64>{}));
  EXPECT_THROW(unit.SetFlash(Bytes(16384)), std::invalid_argument);
  EXPECT_NO_THROW(unit.SetFlash(Bytes(8192, 1)));
}

// --- protection -----------------------------------------------------------------------------

struct ProtectionCase {
  // The two-bit value stored for a block, 0 to 3.
  int mode;
  // When false, a read still has its full length and right echo, but the data bytes are zeros.
  bool readable;
  // When false, a write is answered with 'n' and the flash keeps its contents.
  bool writable;
};
void PrintTo(const ProtectionCase& c, std::ostream* os) { *os << "mode " << c.mode; }

class ProtectionModeTest : public ::testing::TestWithParam<ProtectionCase> {};

TEST_P(ProtectionModeTest, ModeDecidesExternalReadAndWrite) {
  const auto [mode, readable, writable] = GetParam();
  UnitModel unit({.chip = Chip::CY8C22213});
  unit.SetFlash(Bytes(2048, 0x5A));
  // Block 6 is byte 1, bits 3..2; every other block stays open.
  std::array<std::uint8_t, 64> protection{};
  // Each protection byte holds four blocks, the first in the top two bits. Block 6 is in byte 6 /
  // 4 = 1 at place 6 % 4 = 2, hence a shift of 6 - 2 * 2 = 2; mode 3 gives 0x0C.
  protection[1] = static_cast<std::uint8_t>(mode << 2);
  unit.SetProtection(protection);

  const Bytes read = Only(unit, B({'X', 6})).reply;
  // Must stop the test on failure, since the lines below index the reply and slice 64 bytes out of
  // it.
  ASSERT_EQ(read.size(), 66u);
  EXPECT_EQ(read[0], 6) << "the echo is right even when the data is hidden";
  EXPECT_EQ(Bytes(read.begin() + 1, read.begin() + 65), Bytes(64, readable ? 0x5A : 0x00));
  EXPECT_EQ(Only(unit, WriteBlock(6, 0x33)).reply, B({writable ? 'o' : 'n'}));
  // The answer alone could be right while the data is wrong, so the stored byte is checked as
  // well.
  EXPECT_EQ(unit.Flash()[6 * 64], writable ? 0x33 : 0x5A);

  // The neighbours in the same protection byte are untouched by block 6's mode.
  for (int neighbour : {4, 5, 7}) {
    // Read comes before write here, because the write replaces the 0x5A this line expects.
    EXPECT_EQ(Only(unit, B({'X', neighbour})).reply[1], 0x5A) << "block " << neighbour;
    EXPECT_EQ(Only(unit, WriteBlock(neighbour, 1)).reply, B({'o'})) << "block " << neighbour;
  }
}

// Mode 1 hides the data yet accepts writes. Modes 2 and 3 behave alike as far as these commands
// can tell.
INSTANTIATE_TEST_SUITE_P(Modes, ProtectionModeTest,
                         ::testing::Values(ProtectionCase{0, true, true},
                                           ProtectionCase{1, false, true},
                                           ProtectionCase{2, false, false},
                                           ProtectionCase{3, false, false}));

// Pins the bit order. Byte 2 covers blocks 8 to 11 and 0x80 sets its top pair to 2; if the order
// were reversed, block 11 would be refused and block 8 accepted.
TEST(UnitModel, FirstBlockOfAByteSitsInItsTopBits) {
  UnitModel unit({.chip = Chip::CY8C22213});
  std::array<std::uint8_t, 64> protection{};
  protection[2] = 0x80;  // block 8: mode 2
  unit.SetProtection(protection);
  EXPECT_EQ(Only(unit, WriteBlock(8, 1)).reply, B({'n'}));
  EXPECT_EQ(Only(unit, WriteBlock(11, 1)).reply, B({'o'}));
}

// --- parsing --------------------------------------------------------------------------------

TEST(UnitModel, GluedCommandsGiveOneReactionEach) {
  UnitModel unit;
  const Bytes stream = Concat({Text("c3"), B({'K'}), WriteBlock(0, 7), B({'X', 0}), B({'z'})});
  // This overload takes a whole stream and returns just the reactions, without a gap for bytes
  // that completed nothing.
  const auto reactions = unit.Receive(stream);
  ASSERT_EQ(reactions.size(), 5u);
  EXPECT_EQ(reactions[2].reply, B({'o'}));
  // The read comes before the erase in the stream, so it must still see the 7 just written. Index
  // 0 is the echo, index 1 the first data byte.
  EXPECT_EQ(reactions[3].reply[1], 7);
  EXPECT_EQ(unit.ReceivedBytes(), stream);
  ASSERT_EQ(unit.ReceivedCommands().size(), 5u);
  EXPECT_EQ(unit.ReceivedCommands()[2], WriteBlock(0, 7)) << "a command's entry holds its payload";
}

TEST(UnitModel, UnknownBytesAreSkippedAndRecorded) {
  UnitModel unit;
  // The unknown bytes stand both before and after a real command: skipping them must neither
  // swallow the 'K' nor produce a reaction, and they are kept in order of arrival apart from the
  // commands.
  const auto reactions = unit.Receive(Concat({B({0x00, 'q', 0xFF}), B({'K'}), B({'?'})}));
  ASSERT_EQ(reactions.size(), 1u);
  EXPECT_EQ(reactions[0].reply, B({'o'}));
  EXPECT_EQ(unit.UnknownBytes(), B({0x00, 'q', 0xFF, '?'}));
  EXPECT_EQ(unit.ReceivedCommands(), std::vector<Bytes>{B({'K'})});
}

TEST(UnitModel, ArgumentBytesAreNeverTakenForCommands) {
  // Block 'K' and a payload full of command letters stay arguments.
  UnitModel unit;
  Bytes write = B({'x', 'K'});
  write.insert(write.end(), 64, 'z');
  EXPECT_EQ(Only(unit, write).reply, B({'o'}));
  // Reading 'z' back proves two things at once: the payload was stored, and none of its letters
  // ran as an erase.
  EXPECT_EQ(Only(unit, B({'X', 'K'})).reply[1], 'z');
}

// The records are separate from the unit's state: clearing them leaves the flash as the commands
// made it.
TEST(UnitModel, ClearReceivedForgetsTheRecordsOnly) {
  UnitModel unit;
  unit.Receive(Concat({WriteBlock(2, 9), B({'q'})}));
  unit.ClearReceived();
  EXPECT_TRUE(unit.ReceivedBytes().empty());
  EXPECT_TRUE(unit.ReceivedCommands().empty());
  EXPECT_TRUE(unit.UnknownBytes().empty());
  EXPECT_EQ(unit.Flash()[2 * 64], 9);
}

// --- faults ---------------------------------------------------------------------------------

struct FaultCase {
  const char* name;
  // In order: command letter, optional block, kind, which occurrence to hit (0 for each one), and
  // for a short reply the number of bytes to send.
  Fault fault;
  Bytes command;
  Bytes reply;  // expected, exactly
  // Set when the reply is complete and correct but flagged as coming late.
  bool late = false;
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class FaultReplyTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultReplyTest, FaultedCommandAnswersSo) {
  const FaultCase& c = GetParam();
  UnitModel unit({.chip = Chip::CY8C24223, .faults = {c.fault}});
  // Filling 4096 bytes with 1 makes reads differ from an erased chip and gives a right checksum of
  // 4096, or 0x1000. The short checksum is therefore the single byte 0x10.
  unit.SetFlash(Bytes(4096, 0x01));
  const UnitReaction reaction = Only(unit, c.command);
  EXPECT_EQ(reaction.reply, c.reply);
  EXPECT_EQ(reaction.late, c.late);
  EXPECT_FALSE(reaction.disconnect);
}

// The 66-byte reply to a read of a block filled with one value; for a wrong echo, pass the number
// the unit is expected to send.
Bytes ReadReply(int echo, std::uint8_t fill) {
  Bytes out = B({echo});
  out.insert(out.end(), 64, fill);
  out.push_back(kReadTrailer);
  return out;
}

// Works on its own copy, so the argument is not changed. The reply must not be empty, as pop_back
// needs an element.
Bytes WithoutTrailer(Bytes reply) {
  reply.pop_back();
  return reply;
}

// A wrong echo is the block number plus one: 4 becomes 5, and 255 wraps to 0. Block 255 also lies
// beyond this chip's 64 blocks, so its data is zeros. The wrong identity 2 + 3 = 5 matches no chip
// in the identify table. A short read of 10 bytes is the echo and nine data bytes.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FaultReplyTest,
    ::testing::Values(
        FaultCase{"no_reply_to_reset", {'K', {}, FaultKind::NoReply}, B({'K'}), Bytes{}},
        FaultCase{"no_reply_to_a_query", {'i', {}, FaultKind::NoReply}, B({'i'}), Bytes{}},
        FaultCase{"wrong_echo", {'X', {}, FaultKind::WrongReply}, B({'X', 4}), ReadReply(5, 0x01)},
        FaultCase{"wrong_echo_wraps", {'X', {}, FaultKind::WrongReply}, B({'X', 255}),
                  ErasedReadReply(0)},
        FaultCase{"refused_write", {'x', {}, FaultKind::WrongReply}, WriteBlock(1, 2), B({'n'})},
        FaultCase{"refused_erase", {'z', {}, FaultKind::WrongReply}, B({'z'}), B({'n'})},
        FaultCase{"refused_secure", {'w', {}, FaultKind::WrongReply}, Secure(0xFF), B({'n'})},
        FaultCase{"wrong_reset", {'K', {}, FaultKind::WrongReply}, B({'K'}), B({'n'})},
        FaultCase{"unknown_chip_id", {'c', {}, FaultKind::WrongReply}, Text("c3"), B({2, 3})},
        FaultCase{"wrong_checksum", {'W', {}, FaultKind::WrongReply}, B({'W', 1}),
                  B({0x10, 0x01})},  // 4096 + 1
        FaultCase{"firmware_start_refused", {kFirmwareStartCommand, {}, FaultKind::WrongReply},
                  Bytes(FirmwareStart.begin(), FirmwareStart.end()), B({kFirmwareNak})},
        FaultCase{"late_reset", {'K', {}, FaultKind::LateReply}, B({'K'}), B({'o'}), true},
        FaultCase{"late_read", {'X', 3, FaultKind::LateReply}, B({'X', 3}), ReadReply(3, 0x01), true},
        FaultCase{"late_identify", {'c', {}, FaultKind::LateReply}, Text("c3"), B({9, 10}), true},
        FaultCase{"short_identify", {'c', {}, FaultKind::ShortReply, 1, 1}, Text("c3"), B({9})},
        FaultCase{"short_checksum", {'W', {}, FaultKind::ShortReply, 1, 1}, B({'W', 1}),
                  B({0x10})},
        FaultCase{"short_read", {'X', 4, FaultKind::ShortReply, 1, 10}, B({'X', 4}),
                  B({4, 1, 1, 1, 1, 1, 1, 1, 1, 1})},
        FaultCase{"read_of_65", {'X', {}, FaultKind::ShortReply, 1, 65}, B({'X', 4}),
                  WithoutTrailer(ReadReply(4, 0x01))},
        FaultCase{"short_query", {'i', {}, FaultKind::ShortReply, 1, 5}, B({'i'}), Text("PSoC1")},
        FaultCase{"firmware_start_ack_only", {kFirmwareStartCommand, {}, FaultKind::ShortReply, 1, 1},
                  Bytes(FirmwareStart.begin(), FirmwareStart.end()), B({FirmwareStartAck})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UnitModelFaults, FaultedCommandsTakeNoEffectButLateOnesDo) {
  struct Row {
    const char* name;
    FaultKind kind;
    bool takesEffect;
  };
  for (const Row& row : {Row{"no reply", FaultKind::NoReply, false},
                         Row{"wrong", FaultKind::WrongReply, false},
                         Row{"garbage", FaultKind::Garbage, false},
                         Row{"disconnect", FaultKind::Disconnect, false},
                         Row{"late", FaultKind::LateReply, true}}) {
    SCOPED_TRACE(row.name);
    // One fault per command letter, each hitting the first of its kind, so the three commands
    // below are all faulted independently.
    UnitModel unit({.chip = Chip::CY8C22213,
                    .faults = {{'x', {}, row.kind, 1}, {'z', {}, row.kind, 1}, {'w', {}, row.kind, 1}}});
    unit.SetFlash(Bytes(2048, 0x44));
    unit.Receive(WriteBlock(0, 0x99));
    EXPECT_EQ(unit.Flash()[0], row.takesEffect ? 0x99 : 0x44);
    if (row.kind == FaultKind::Disconnect) {
      EXPECT_TRUE(unit.Disconnected());
      continue;  // the unit is gone; the rest below would not reach it
    }
    // The order matters for the late row: the write has to come before the protection that would
    // refuse it, and the erase before it too, since erasing clears the protection checked last.
    unit.Receive(B({'z'}));
    EXPECT_EQ(unit.Flash()[1], row.takesEffect ? 0x00 : 0x44);
    unit.Receive(Secure(0xFF));
    EXPECT_EQ(unit.Protection()[0], row.takesEffect ? 0xFF : 0x00);
  }
}

TEST(UnitModelFaults, AFaultedSpeedCommandDoesNotSwitch) {
  for (FaultKind kind : {FaultKind::NoReply, FaultKind::Garbage}) {
    UnitModel unit({.faults = {{'O', {}, kind, 1}}});
    unit.Receive(B({'O', 2}));
    EXPECT_EQ(unit.RequestedBaud(), std::nullopt);
    // The fault was for the first occurrence, so the same command now goes through and shows that
    // the unit was not left stuck.
    unit.Receive(B({'O', 2}));
    EXPECT_EQ(unit.RequestedBaud(), 115200);
  }
}

TEST(UnitModelFaults, GarbageNeverLooksLikeTheRightAnswer) {
  UnitModel unit({.faults = {{'K', {}, FaultKind::Garbage, 0}, {'X', {}, FaultKind::Garbage, 0},
                             {kFirmwareStartCommand, {}, FaultKind::Garbage, 0}}});
  // Repeats many times so that varying garbage gets a fair chance to hit a right first byte. Block
  // numbers up to 199 fit in a byte and lie within the default chip.
  for (int i = 0; i < 200; ++i) {
    const Bytes reset = Only(unit, B({'K'})).reply;
    ASSERT_GE(reset.size(), 3u);
    ASSERT_LE(reset.size(), 8u);
    ASSERT_NE(reset[0], 'o');
    const Bytes read = Only(unit, B({'X', i})).reply;
    ASSERT_NE(read[0], i);
    ASSERT_LT(read.size(), 66u);
    ASSERT_NE(Only(unit, Bytes(FirmwareStart.begin(), FirmwareStart.end())).reply[0],
              FirmwareStartAck);
  }
  // The refused start also matters inside the loop: in upgrade mode the next round's 'K' would be
  // taken as the beginning of a firmware line.
  EXPECT_FALSE(unit.InUpgradeMode());
}

TEST(UnitModelFaults, DisconnectSilencesTheUnitForGood) {
  UnitModel unit({.faults = {{'z', {}, FaultKind::Disconnect, 1}}});
  EXPECT_FALSE(Only(unit, Text("c3")).reply.empty());
  const UnitReaction gone = Only(unit, B({'z'}));
  EXPECT_TRUE(gone.disconnect);
  EXPECT_TRUE(gone.reply.empty());
  EXPECT_TRUE(unit.Disconnected());
  // After the disconnect there are no reactions at all, not even silent ones, although both
  // commands are complete.
  EXPECT_TRUE(unit.Receive(Concat({Text("c3"), B({'K'})})).empty());
}

TEST(UnitModelFaults, OccurrenceCountsMatchingCommands) {
  struct Row {
    const char* name;
    Fault fault;
    std::vector<bool> silent;  // for reads of blocks 0, 1, 2, 1, 2, 1
  };
  const std::vector<int> blocks = {0, 1, 2, 1, 2, 1};
  // An occurrence counts only the commands that match the fault's letter and block. Block 1 is
  // read at positions 2, 4 and 6, so its second occurrence is the fourth read. A positive number
  // fires once; 0 fires at each match.
  for (const Row& row : {
           Row{"first read", {'X', {}, FaultKind::NoReply, 1}, {true, false, false, false, false, false}},
           Row{"third read", {'X', {}, FaultKind::NoReply, 3}, {false, false, true, false, false, false}},
           Row{"every read", {'X', {}, FaultKind::NoReply, 0}, {true, true, true, true, true, true}},
           Row{"block 1", {'X', 1, FaultKind::NoReply, 1}, {false, true, false, false, false, false}},
           Row{"block 1 twice over", {'X', 1, FaultKind::NoReply, 2}, {false, false, false, true, false, false}},
           Row{"every block 2", {'X', 2, FaultKind::NoReply, 0}, {false, false, true, false, true, false}},
           Row{"writes only", {'x', {}, FaultKind::NoReply, 0}, {false, false, false, false, false, false}},
       }) {
    SCOPED_TRACE(row.name);
    UnitModel unit({.faults = {row.fault}});
    for (std::size_t i = 0; i < blocks.size(); ++i)
      EXPECT_EQ(Only(unit, B({'X', blocks[i]})).reply.empty(), row.silent[i]) << "read #" << i + 1;
  }
}

TEST(UnitModelFaults, SetFaultsRestartsTheCounts) {
  UnitModel unit({.faults = {{'K', {}, FaultKind::NoReply, 2}}});
  EXPECT_FALSE(Only(unit, B({'K'})).reply.empty());
  // Sets the same fault again after one reset has been counted. Had the count carried on, the next
  // reset would be the second and stay silent.
  unit.SetFaults({{'K', {}, FaultKind::NoReply, 2}});
  EXPECT_FALSE(Only(unit, B({'K'})).reply.empty());
  EXPECT_TRUE(Only(unit, B({'K'})).reply.empty());
  unit.SetFaults({});
  EXPECT_FALSE(Only(unit, B({'K'})).reply.empty());
}

// A short reply has to send at least one byte and fewer than the full answer: 2 is refused for
// identify and 66 for a read, whereas 65 is accepted in the reply table above. A block can be
// given neither for an erase nor for a firmware line, and must lie in 0 to 255.
TEST(UnitModelFaults, FaultsThatMeanNothingAreRejected) {
  struct Row {
    const char* name;
    Fault fault;
  };
  for (const Row& row : {Row{"unknown letter", {'q', {}, FaultKind::NoReply, 1}},
                         Row{"no command", {0, {}, FaultKind::NoReply, 1}},
                         Row{"negative occurrence", {'K', {}, FaultKind::NoReply, -1}},
                         Row{"block on erase", {'z', 3, FaultKind::NoReply, 1}},
                         Row{"block on firmware line", {kFirmwareLineCommand, 0, FaultKind::NoReply, 1}},
                         Row{"block out of range", {'X', 256, FaultKind::NoReply, 1}},
                         Row{"negative block", {'x', -1, FaultKind::NoReply, 1}},
                         Row{"wrong query answer", {'s', {}, FaultKind::WrongReply, 1}},
                         Row{"late query answer", {'i', {}, FaultKind::LateReply, 1}},
                         Row{"wrong speed answer", {'O', {}, FaultKind::WrongReply, 1}},
                         Row{"short reply of nothing", {'c', {}, FaultKind::ShortReply, 1, 0}},
                         Row{"short reply to speed", {'O', {}, FaultKind::ShortReply, 1, 1}},
                         Row{"short one-byte answer", {'K', {}, FaultKind::ShortReply, 1, 1}},
                         Row{"short write answer", {'x', {}, FaultKind::ShortReply, 1, 1}},
                         Row{"identify not short", {'c', {}, FaultKind::ShortReply, 1, 2}},
                         Row{"read not short", {'X', {}, FaultKind::ShortReply, 1, 66}}}) {
    SCOPED_TRACE(row.name);
    UnitModel unit;
    // Both ways of setting faults, the call and the constructor's options, have to apply the same
    // rules.
    EXPECT_THROW(unit.SetFaults({row.fault}), std::invalid_argument);
    EXPECT_THROW(UnitModel({.faults = {row.fault}}), std::invalid_argument);
  }
  UnitModel unit;
  // The other side of the limits: block 255 and occurrence 0 are allowed, and queries and the
  // speed command accept the kinds that need no meaningful wrong answer.
  EXPECT_NO_THROW(unit.SetFaults({{'v', {}, FaultKind::Garbage, 1},
                                  {'O', {}, FaultKind::Disconnect, 1},
                                  {'x', 255, FaultKind::WrongReply, 0},
                                  {kFirmwareLineCommand, {}, FaultKind::LateReply, 4}}));
}

// --- firmware upgrade -----------------------------------------------------------------------

class FirmwareUpgradeTest : public ::testing::Test {
 protected:
  // Brings the unit into upgrade mode, which each test here needs before sending lines. The start
  // counts as a command of its own, not as a line, so line faults begin counting after it.
  void Start(UnitModel& unit) {
    EXPECT_EQ(Only(unit, Bytes(FirmwareStart.begin(), FirmwareStart.end())).reply,
              B({FirmwareStartAck, FirmwarePrompt}));
    EXPECT_TRUE(unit.InUpgradeMode());
  }
  // The first two digits give the data length in hex: 0x10 is 16 bytes. A line is 11 characters
  // plus two per data byte, so this one ends after 43, the short one after 19 and the end record
  // after 11.
  static constexpr const char* kData = ":10010000214601360121470136007EFE09D2190140";
  static constexpr const char* kShort = ":0400000A0201B0FE3B";
  static constexpr const char* kEnd = ":00000001FF";
};

TEST_F(FirmwareUpgradeTest, EachLineGetsAPromptAndTheEndRecordEndsTheMode) {
  UnitModel unit;
  Start(unit);
  EXPECT_EQ(Only(unit, Text(kData)).reply, B({'?'})) << "the declared length ends the line";
  EXPECT_EQ(Only(unit, Text(kShort)).reply, B({'?'}));
  EXPECT_TRUE(unit.InUpgradeMode());
  EXPECT_EQ(Only(unit, Text(kEnd)).reply, B({'?'}));
  EXPECT_FALSE(unit.InUpgradeMode());
  EXPECT_EQ(unit.FirmwareLines(), (std::vector<std::string>{kData, kShort, kEnd}));
  EXPECT_EQ(Only(unit, Text("c3")).reply.size(), 2u) << "commands are taken again";
}

TEST_F(FirmwareUpgradeTest, ACarriageReturnAfterALineBelongsToIt) {
  UnitModel unit;
  Start(unit);
  // A line is already answered at its last digit, so the line ends that follow are added to the
  // stored line without a prompt of their own: three lines, three reactions.
  const Bytes stream = Concat({Text(kData), B({'\r'}), Text(kShort), B({'\r', '\n'}), Text(kEnd), B({'\r'})});
  const auto reactions = unit.Receive(stream);
  ASSERT_EQ(reactions.size(), 3u);
  for (const auto& r : reactions) EXPECT_EQ(r.reply, B({'?'}));
  EXPECT_EQ(unit.FirmwareLines(), (std::vector<std::string>{std::string(kData) + "\r",
                                                            std::string(kShort) + "\r\n",
                                                            std::string(kEnd) + "\r"}));
  EXPECT_TRUE(unit.UnknownBytes().empty()) << "the end record's CR came after the mode ended";
  EXPECT_FALSE(unit.InUpgradeMode());
}

TEST_F(FirmwareUpgradeTest, ALineWithoutAReadableLengthEndsAtItsLineEnd) {
  UnitModel unit;
  Start(unit);
  // Without a colon and a readable length there is no count to go by, so the line end completes
  // the line and brings the prompt.
  EXPECT_EQ(Only(unit, Text("hello\r")).reply, B({'?'}));
  EXPECT_EQ(Only(unit, Text(":zz0000\n")).reply, B({'?'}));
  EXPECT_EQ(Only(unit, Text(":1000\r")).reply, B({'?'})) << "a line end before the declared length";
  EXPECT_EQ(unit.FirmwareLines(), (std::vector<std::string>{"hello\r", ":zz0000\n", ":1000\r"}));
  EXPECT_TRUE(unit.InUpgradeMode());
}

TEST_F(FirmwareUpgradeTest, LineFaults) {
  // Both faults count the same lines, including one that another fault has answered: the second
  // line gets the error, and the end record, being third, gets silence.
  UnitModel unit({.faults = {{kFirmwareLineCommand, {}, FaultKind::WrongReply, 2},
                             {kFirmwareLineCommand, {}, FaultKind::NoReply, 3}}});
  Start(unit);
  EXPECT_EQ(Only(unit, Text(kShort)).reply, B({'?'}));
  EXPECT_EQ(Only(unit, Text(kShort)).reply, B({kFirmwareError}));
  EXPECT_TRUE(Only(unit, Text(kEnd)).reply.empty());
  EXPECT_TRUE(unit.InUpgradeMode()) << "an end record the unit did not take leaves the mode on";
  // The end record sent again is the fourth line, past both faults, so it is taken and ends the
  // mode.
  EXPECT_EQ(Only(unit, Text(kEnd)).reply, B({'?'}));
  EXPECT_FALSE(unit.InUpgradeMode());
}

TEST_F(FirmwareUpgradeTest, CommandLettersInsideTheModeAreLineBytes) {
  UnitModel unit;
  Start(unit);
  // If 'K' still meant reset, the reaction would come at the first byte and the helper would fail
  // the test. The whole line is recorded as one command.
  EXPECT_EQ(Only(unit, Text("K\r")).reply, B({'?'}));
  EXPECT_EQ(unit.ReceivedCommands().back(), Text("K\r"));
}

}  // namespace
}  // namespace quorvel::sim
