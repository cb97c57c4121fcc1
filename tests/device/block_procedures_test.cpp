// The block procedures against a simulated unit: which commands go out, what the progress bar
// is told, where a loop stops, and what is left in the flash image and the device state.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "device/block_procedures.h"
#include "sim_bench.h"

namespace quorvel::sim {

// The listing names the chip, not its bytes.
void PrintTo(Chip chip, std::ostream* os) { *os << ChipName(chip); }

}  // namespace quorvel::sim

namespace quorvel::testing {
namespace {

using sim::Chip;
using sim::Fault;
using sim::FaultKind;

// Marks image bytes that a test expects a procedure to leave alone. It is only one byte value,
// which pattern data may also hold, so the tests check it over whole ranges rather than byte by
// byte.
constexpr std::uint8_t kUntouched = 0xA5;

// The device list counts from 0 and the enum runs one ahead of it, so the enum value less one is
// the list index. Reordering either one alone would make the benches select the wrong chip.
int DeviceIndexOf(Chip chip) { return static_cast<int>(chip) - 1; }

// A bench with `chip` in the socket, selected in the device list as its command would have.
struct ChipBench : SimBench {
  // The base is built first, so the link is already open when the device is selected. The
  // selection is needed because the block loops take their length from it: with the list's empty
  // item selected they send nothing.
  explicit ChipBench(Chip chip, std::vector<Fault> faults = {})
      : SimBench(Options(chip, std::move(faults))) {
    panel.UserSelectsDevice(DeviceIndexOf(chip));
    blocks = sim::BlockCount(chip);
  }
  // Counted in blocks of 64 bytes, so the chip's flash ends at byte blocks * 64 of the image.
  int blocks = 0;
};

// "max n", "pos 0".."pos count-1", "pos 0": the progress of a loop that ran `count` steps.
std::vector<std::string> LoopProgress(int max, int count) {
  // `max` is the chip's full block count even when the loop stops early: LoopProgress(32, 6) gives
  // "max 32", "pos 0" to "pos 5", then "pos 0".
  std::vector<std::string> out{"max " + std::to_string(max)};
  for (int i = 0; i < count; ++i) out.push_back("pos " + std::to_string(i));
  // The bar goes back to zero however the loop ended, after a failed block as well as after the
  // last one.
  out.push_back("pos 0");
  return out;
}

// The bounds are byte offsets, not block numbers, and `to` is excluded. Equal bounds give an empty
// vector, which the stop tests rely on when the very first block fails.
std::vector<std::uint8_t> ImageBytes(const CoreState& core, int from, int to) {
  return {core.image.FlashImage.begin() + from, core.image.FlashImage.begin() + to};
}

// The marker goes in first and `bytes` over it, so whatever lies past the end of `bytes` stays
// recognisable. `bytes` must not be longer than the image, because the copy has no bound of its
// own.
void FillImage(CoreState& core, const std::vector<std::uint8_t>& bytes) {
  std::fill(core.image.FlashImage.begin(), core.image.FlashImage.end(), kUntouched);
  std::copy(bytes.begin(), bytes.end(), core.image.FlashImage.begin());
}

class EachChip : public ::testing::TestWithParam<Chip> {};

// The chip's name becomes part of the test's name, so it has to be unique and made of characters
// GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Chips, EachChip,
                         ::testing::Values(Chip::CY8C22213, Chip::CY8C24223, Chip::CY8C26233,
                                           Chip::CY8C27243),
                         [](const auto& info) { return sim::ChipName(info.param); });

TEST_P(EachChip, ReadBlocksReadsOnlyTheChipsBlocksIntoTheImage) {
  ChipBench bench(GetParam());
  const auto flash = PatternFlash(bench.blocks, 3);
  bench.server.SetFlash(flash);
  // Without this fill, a read that ran past the chip's last block or skipped one could go
  // unnoticed in an image that happened to hold matching bytes.
  std::fill(bench.core.image.FlashImage.begin(), bench.core.image.FlashImage.end(), kUntouched);

  ReadBlocks(bench.core, bench.panel, bench.panel);

  EXPECT_EQ(WireLog(bench.server), BlockCommands("read", bench.blocks));
  EXPECT_EQ(ProgressLog(bench.panel), LoopProgress(bench.blocks, bench.blocks));
  EXPECT_EQ(ImageBytes(bench.core, 0, bench.blocks * 64), flash);
  // For a chip of 32 blocks this covers everything from byte 2048 on. For a chip that fills the
  // whole image both sides are empty and the check passes trivially.
  EXPECT_EQ(ImageBytes(bench.core, bench.blocks * 64, kFlashSize),
            std::vector<std::uint8_t>(kFlashSize - bench.blocks * 64, kUntouched));
  EXPECT_EQ(bench.core.device.LinkFailed, 0);
  EXPECT_EQ(bench.core.device.OpStatus, kOpOk);
  EXPECT_TRUE(PanelLog(bench.panel).empty());  // no message, status or selection
}

TEST_P(EachChip, WriteBlocksSendsOnlyTheChipsBlocks) {
  ChipBench bench(GetParam());
  // The image gets 256 blocks of pattern whatever the chip, so there is plausible data past a
  // smaller chip's end and only the selected device's block count can stop the loop.
  FillImage(bench.core, PatternFlash(256, 9));

  WriteBlocks(bench.core, bench.panel, bench.panel);

  EXPECT_EQ(WireLog(bench.server), BlockCommands("write", bench.blocks));
  EXPECT_EQ(ProgressLog(bench.panel), LoopProgress(bench.blocks, bench.blocks));
  EXPECT_EQ(bench.server.Flash(), ImageBytes(bench.core, 0, bench.blocks * 64));
  EXPECT_EQ(bench.core.device.LinkFailed, 0);
  EXPECT_EQ(bench.core.device.OpStatus, kOpOk);
}

TEST_P(EachChip, VerifyBlocksIgnoresTheImageBeyondTheChip) {
  ChipBench bench(GetParam());
  const auto flash = PatternFlash(bench.blocks, 21);
  bench.server.SetFlash(flash);
  // If the loop compared past the chip's last block, the marker bytes there would end it with
  // kOpVerifyFailed.
  FillImage(bench.core, flash);  // and kUntouched past the chip, which the chip does not hold

  VerifyBlocks(bench.core, bench.panel, bench.panel);

  EXPECT_EQ(WireLog(bench.server), BlockCommands("read", bench.blocks));
  EXPECT_EQ(ProgressLog(bench.panel), LoopProgress(bench.blocks, bench.blocks));
  EXPECT_EQ(bench.core.device.OpStatus, kOpOk);
  EXPECT_EQ(bench.core.device.LinkFailed, 0);
  EXPECT_FALSE(bench.core.device.LastVerifyFailure);
  EXPECT_EQ(ImageBytes(bench.core, 0, bench.blocks * 64), flash);  // never written
}

// Where each block loop stops, and what it leaves behind.
struct StopCase {
  // The two result fields separate two kinds of failure. A missing, late or short reply sets
  // LinkFailed and leaves OpStatus at kOpOk; a complete but wrong reply sets OpStatus and leaves
  // LinkFailed at 0.
  std::string name;
  enum { Read, Write, Verify } procedure;
  Fault fault;
  // The failing block's command is counted too: a fault at block 16 gives 17, for blocks 0 to 16.
  int commandsSent;  // blocks 0..commandsSent-1 went out
  std::uint8_t linkFailed;
  std::int32_t opStatus;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class BlockLoopStops : public ::testing::TestWithParam<StopCase> {};

// Every case runs on the 32-block chip, so block 31 is the last one. The final number of a
// ShortReply fault is how many bytes still arrive; even 64 of them are not a whole read reply.
INSTANTIATE_TEST_SUITE_P(
    Faults, BlockLoopStops,
    ::testing::Values(
        StopCase{"ReadSilentAtFirst", StopCase::Read, {'X', 0, FaultKind::NoReply}, 1, 1, kOpOk},
        StopCase{"ReadSilentInMiddle", StopCase::Read, {'X', 16, FaultKind::NoReply}, 17, 1, kOpOk},
        StopCase{"ReadWrongEchoAt5", StopCase::Read, {'X', 5, FaultKind::WrongReply}, 6, 0,
                 kOpReadEchoWrong},
        StopCase{"ReadLateAt3", StopCase::Read, {'X', 3, FaultKind::LateReply}, 4, 1, kOpOk},
        // A reply cut short is no reply, wherever it comes and however much of it came.
        StopCase{"ReadShortAtFirst", StopCase::Read, {'X', 0, FaultKind::ShortReply, 1, 1}, 1, 1,
                 kOpOk},
        StopCase{"ReadShortInMiddle", StopCase::Read, {'X', 16, FaultKind::ShortReply, 1, 33}, 17,
                 1, kOpOk},
        StopCase{"ReadShortAtLast", StopCase::Read, {'X', 31, FaultKind::ShortReply, 1, 64}, 32, 1,
                 kOpOk},
        StopCase{"WriteSilentAtFirst", StopCase::Write, {'x', 0, FaultKind::NoReply}, 1, 1, kOpOk},
        StopCase{"WriteSilentInMiddle", StopCase::Write, {'x', 16, FaultKind::NoReply}, 17, 1,
                 kOpOk},
        StopCase{"WriteRefusedAtFirst", StopCase::Write, {'x', 0, FaultKind::WrongReply}, 1, 0,
                 kOpWriteRefused},
        StopCase{"WriteRefusedAt20", StopCase::Write, {'x', 20, FaultKind::WrongReply}, 21, 0,
                 kOpWriteRefused},
        StopCase{"VerifySilentAtFirst", StopCase::Verify, {'X', 0, FaultKind::NoReply}, 1, 1,
                 kOpOk},
        StopCase{"VerifySilentInMiddle", StopCase::Verify, {'X', 16, FaultKind::NoReply}, 17, 1,
                 kOpOk},
        StopCase{"VerifyWrongEchoAt5", StopCase::Verify, {'X', 5, FaultKind::WrongReply}, 6, 0,
                 kOpVerifyFailed},
        StopCase{"VerifyShortAtFirst", StopCase::Verify, {'X', 0, FaultKind::ShortReply, 1, 10}, 1,
                 1, kOpOk},
        StopCase{"VerifyShortInMiddle", StopCase::Verify, {'X', 16, FaultKind::ShortReply, 1, 2},
                 17, 1, kOpOk},
        StopCase{"VerifyShortAtLast", StopCase::Verify, {'X', 31, FaultKind::ShortReply, 1, 64},
                 32, 1, kOpOk}),
    [](const auto& info) { return info.param.name; });

TEST_P(BlockLoopStops, AtTheFaultyBlock) {
  const StopCase& c = GetParam();
  ChipBench bench(Chip::CY8C22213, {c.fault});
  const auto flash = PatternFlash(bench.blocks, 40);
  bench.server.SetFlash(flash);
  // A read starts from marker bytes so that stored blocks stand out. Write and verify start from
  // an image equal to the chip's flash, so a verify can stop only because of the injected fault,
  // not because of differing data.
  if (c.procedure == StopCase::Read)
    std::fill(bench.core.image.FlashImage.begin(), bench.core.image.FlashImage.end(), kUntouched);
  else
    FillImage(bench.core, flash);

  switch (c.procedure) {
    case StopCase::Read: ReadBlocks(bench.core, bench.panel, bench.panel); break;
    case StopCase::Write: WriteBlocks(bench.core, bench.panel, bench.panel); break;
    case StopCase::Verify: VerifyBlocks(bench.core, bench.panel, bench.panel); break;
  }

  EXPECT_EQ(WireLog(bench.server),
            BlockCommands(c.procedure == StopCase::Write ? "write" : "read", c.commandsSent));
  // The failing block has already moved the bar: a wrong echo at block 5 logs positions 0 to 5
  // before the closing "pos 0".
  EXPECT_EQ(ProgressLog(bench.panel), LoopProgress(bench.blocks, c.commandsSent));
  EXPECT_EQ(bench.core.device.LinkFailed, c.linkFailed);
  EXPECT_EQ(bench.core.device.OpStatus, c.opStatus);
  if (c.procedure == StopCase::Read) {
    // The blocks before the failing one are taken; it and the rest keep what they held.
    const int taken = (c.commandsSent - 1) * 64;
    // With commandsSent 6, five blocks or 320 bytes must match the chip. With commandsSent 1,
    // `taken` is 0 and the next check covers the whole image.
    EXPECT_EQ(ImageBytes(bench.core, 0, taken),
              std::vector<std::uint8_t>(flash.begin(), flash.begin() + taken));
    // Starting at the failing block itself shows that a partial reply or one with a wrong echo is
    // not copied into the image.
    EXPECT_EQ(ImageBytes(bench.core, taken, kFlashSize),
              std::vector<std::uint8_t>(kFlashSize - taken, kUntouched));
  }
}

TEST(VerifyBlocks, StopsAtTheFirstDifferingByteAndSaysWhere) {
  ChipBench bench(Chip::CY8C24223);
  const auto flash = PatternFlash(bench.blocks, 1);
  bench.server.SetFlash(flash);
  FillImage(bench.core, flash);
  // Changes byte 457 of the image, not of the chip, so the failure's `expected` must hold the
  // altered value and its `read` the original one.
  bench.core.image.FlashImage[7 * 64 + 9] ^= 0x40;
  bench.core.image.FlashImage[7 * 64 + 30] ^= 0x01;  // a later difference in the same block

  VerifyBlocks(bench.core, bench.panel, bench.panel);

  EXPECT_EQ(bench.core.device.OpStatus, kOpVerifyFailed);
  // Blocks 0 to 7 are eight reads; the loop must not go on to block 8 after the mismatch.
  EXPECT_EQ(WireLog(bench.server), BlockCommands("read", 8));
  ASSERT_TRUE(bench.core.device.LastVerifyFailure);
  const VerifyFailure& where = *bench.core.device.LastVerifyFailure;
  EXPECT_EQ(where.block, 7);
  EXPECT_FALSE(where.wrongEcho);
  EXPECT_EQ(where.offset, 9);
  EXPECT_EQ(where.expected, flash[7 * 64 + 9] ^ 0x40);
  EXPECT_EQ(where.read, flash[7 * 64 + 9]);
}

TEST(VerifyBlocks, ReportsAWrongEchoAsSuchAndForgetsAnEarlierFailure) {
  ChipBench bench(Chip::CY8C22213, {{'X', 5, FaultKind::WrongReply}});
  // A leftover from a supposed earlier verify. Its block 30 differs from the faulty block 5, so a
  // record that was not replaced would show.
  bench.core.device.LastVerifyFailure = VerifyFailure{30, false, 1, 2, 3};
  // The image is left as the bench made it, so this test depends on a fresh image being all zeros;
  // otherwise the second verify below could not pass.
  bench.server.SetFlash(std::vector<std::uint8_t>(32 * 64, 0));

  VerifyBlocks(bench.core, bench.panel, bench.panel);

  ASSERT_TRUE(bench.core.device.LastVerifyFailure);
  EXPECT_EQ(bench.core.device.LastVerifyFailure->block, 5);
  EXPECT_TRUE(bench.core.device.LastVerifyFailure->wrongEcho);
  // For a wrong echo, `expected` holds the block number that should have come back, not a data
  // byte.
  EXPECT_EQ(bench.core.device.LastVerifyFailure->expected, 5);
  EXPECT_NE(bench.core.device.LastVerifyFailure->read, 5);

  bench.server.SetFaults({});
  // VerifyBlocks does not reset OpStatus on success, so the test clears it as a new command would.
  // LastVerifyFailure is left alone here because VerifyBlocks has to drop it itself.
  bench.core.device.OpStatus = kOpOk;
  VerifyBlocks(bench.core, bench.panel, bench.panel);
  EXPECT_EQ(bench.core.device.OpStatus, kOpOk);
  EXPECT_FALSE(bench.core.device.LastVerifyFailure);
}

TEST(BlockProcedures, NeverClearTheFlagsTheCommandSet) {
  ChipBench bench(Chip::CY8C22213);
  // Both flags are set before exchanges that all succeed. Since success does not reset them, a
  // caller has to clear them before starting a new command, or the old failure carries over.
  bench.core.device.LinkFailed = 1;
  bench.core.device.OpStatus = kOpEraseRefused;
  ReadBlocks(bench.core, bench.panel, bench.panel);
  EraseChip(bench.core);
  ReadDeviceChecksum(bench.core);
  EXPECT_EQ(bench.core.device.LinkFailed, 1);
  EXPECT_EQ(bench.core.device.OpStatus, kOpEraseRefused);
}

TEST(BlockProcedures, BlockZeroGoesOutAsAZeroByte) {
  // The faults at block 1 end each loop after two commands, so the log holds reads of blocks 0 and
  // 1 at indexes 0 and 1, and writes of blocks 0 and 1 at 2 and 3.
  ChipBench bench(Chip::CY8C22213, {{'X', 1, FaultKind::NoReply}, {'x', 1, FaultKind::NoReply}});
  ReadBlocks(bench.core, bench.panel, bench.panel);
  // The silent read left this at 1. Uncleared, it would stop the write loop after block 0 and only
  // three commands would arrive.
  bench.core.device.LinkFailed = 0;
  WriteBlocks(bench.core, bench.panel, bench.panel);
  const auto commands = bench.server.ReceivedCommands();
  ASSERT_EQ(commands.size(), 4u);
  EXPECT_EQ(commands[0], (std::vector<std::uint8_t>{'X', 0x00}));
  // One command byte, one block byte and 64 data bytes. The zero block byte must count towards the
  // length, which it would not if the command were measured as a C string.
  ASSERT_EQ(commands[2].size(), 66u);
  EXPECT_EQ(commands[2][0], 'x');
  EXPECT_EQ(commands[2][1], 0x00);
  EXPECT_TRUE(std::equal(commands[2].begin() + 2, commands[2].end(),
                         bench.core.image.FlashImage.begin()));
}

TEST(BlockProcedures, WriteAfterAnEarlierSilenceStopsAtItsFirstBlock) {
  // The write loop tests the command's LinkFailed, not just its own exchange, so a silence
  // earlier in the command ends it after one block; the read loops look only at their own.
  ChipBench bench(Chip::CY8C22213);
  FillImage(bench.core, PatternFlash(32, 9));
  bench.core.device.LinkFailed = 1;
  WriteBlocks(bench.core, bench.panel, bench.panel);
  VerifyBlocks(bench.core, bench.panel, bench.panel);
  // The verify reads block 0, which was written and matches, then stops at block 1, so exactly two
  // reads follow the single write.
  EXPECT_EQ(WireLog(bench.server), Join({BlockCommands("write", 1), BlockCommands("read", 2)}));
  EXPECT_EQ(bench.core.device.OpStatus, kOpVerifyFailed);  // block 1 was never written
}

TEST(BlockProcedures, ReadWithSlowSixtyFiveByteRepliesStillTakesEveryBlock) {
  sim::SimOptions options = Options(Chip::CY8C22213);
  // Makes the unit answer reads with the 65-byte form. The loop must accept it as a whole reply
  // and not count it as a link failure.
  options.readReply65 = true;
  SimBench bench(options);
  bench.panel.UserSelectsDevice(0);
  const auto flash = PatternFlash(32, 77);
  bench.server.SetFlash(flash);
  ReadBlocks(bench.core, bench.panel, bench.panel);
  EXPECT_EQ(bench.core.device.LinkFailed, 0);
  EXPECT_EQ(ImageBytes(bench.core, 0, 32 * 64), flash);
}

TEST(BlockProcedures, NoChipSelectedMeansNoBlocks) {
  SimBench bench;
  bench.panel.UserSelectsDevice(4);  // the list's empty item
  ReadBlocks(bench.core, bench.panel, bench.panel);
  WriteBlocks(bench.core, bench.panel, bench.panel);
  EXPECT_TRUE(WireLog(bench.server).empty());
}

TEST(EraseChip, OneCommandForTheWholeChip) {
  struct Case {
    std::vector<Fault> faults;
    std::uint8_t linkFailed;
    std::int32_t opStatus;
    bool erased;
  };
  // Any answer other than the right one counts as a refusal, garbage included; only silence sets
  // LinkFailed. In all three faulty cases the simulated flash keeps its content.
  const Case cases[] = {
      {{}, 0, kOpOk, true},
      {{{'z', std::nullopt, FaultKind::WrongReply}}, 0, kOpEraseRefused, false},
      {{{'z', std::nullopt, FaultKind::NoReply}}, 1, kOpOk, false},
      {{{'z', std::nullopt, FaultKind::Garbage}}, 0, kOpEraseRefused, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.opStatus) + "/" + std::to_string(c.linkFailed));
    ChipBench bench(Chip::CY8C24223, c.faults);
    const auto flash = PatternFlash(64, 5);
    bench.server.SetFlash(flash);
    EraseChip(bench.core);
    EXPECT_EQ(WireLog(bench.server), std::vector<std::string>{"erase"});
    EXPECT_EQ(bench.core.device.LinkFailed, c.linkFailed);
    EXPECT_EQ(bench.core.device.OpStatus, c.opStatus);
    // The simulated chip reads as zeros once erased, over 64 blocks of 64 bytes.
    EXPECT_EQ(bench.server.Flash(), c.erased ? std::vector<std::uint8_t>(64 * 64, 0) : flash);
    EXPECT_TRUE(ProgressLog(bench.panel).empty());
  }
}

TEST(SecureChip, SendsTheLevelByteOfTheCheckedButtonOrTheFilesBytes) {
  std::array<std::uint8_t, 64> fromFile{};
  // Gives 0, 5, 10, 15, 16 and so on up to 255 with no value repeated, so a shifted, swapped or
  // duplicated byte would show.
  for (int i = 0; i < 64; ++i) fromFile[i] = static_cast<std::uint8_t>(i * 4 + (i % 4));
  struct Case {
    bool fromHex;
    int level;
    std::array<std::uint8_t, 64> expected;
  };
  auto all = [](std::uint8_t b) {
    std::array<std::uint8_t, 64> a{};
    a.fill(b);
    return a;
  };
  // The last case also has level 2 checked. If the hex-file box were ignored, 64 bytes of 0xAA
  // would go out instead of the file's bytes.
  const Case cases[] = {
      {false, 0, all(0x00)}, {false, 1, all(0x55)}, {false, 2, all(0xAA)},
      {false, 3, all(0xFF)}, {true, 2, fromFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.fromHex) + " level " + std::to_string(c.level));
    ChipBench bench(Chip::CY8C22213);
    // Set in every case, so the first four also show that the file's bytes stay unused while the
    // box is unchecked.
    bench.core.image.ProtectionBytes = fromFile;
    bench.panel.SetProtectionFromHexChecked(c.fromHex);
    bench.panel.SetCheckedProtectionLevel(c.level);

    SecureChip(bench.core, bench.panel, bench.panel);

    EXPECT_EQ(WireLog(bench.server), std::vector<std::string>{"secure"});
    EXPECT_EQ(bench.server.Protection(), c.expected);
    // The bar counts the 64 protection bytes, not the chip's 32 blocks, although the unit receives
    // a single command.
    EXPECT_EQ(ProgressLog(bench.panel), LoopProgress(64, 64));
    EXPECT_EQ(bench.core.device.OpStatus, kOpOk);
    EXPECT_EQ(bench.core.device.LinkFailed, 0);
  }
}

TEST(SecureChip, RefusalAndSilence) {
  {
    ChipBench bench(Chip::CY8C22213, {{'w', std::nullopt, FaultKind::WrongReply}});
    SecureChip(bench.core, bench.panel, bench.panel);
    EXPECT_EQ(bench.core.device.OpStatus, kOpSecureRefused);
    EXPECT_EQ(bench.core.device.LinkFailed, 0);
    // A refusal does not cut the progress short: all 64 steps and the return to zero are logged as
    // on success.
    EXPECT_EQ(ProgressLog(bench.panel), LoopProgress(64, 64));
  }
  {
    ChipBench bench(Chip::CY8C22213, {{'w', std::nullopt, FaultKind::NoReply}});
    SecureChip(bench.core, bench.panel, bench.panel);
    EXPECT_EQ(bench.core.device.OpStatus, kOpOk);
    EXPECT_EQ(bench.core.device.LinkFailed, 1);
    EXPECT_EQ(WireLog(bench.server), std::vector<std::string>{"secure"});
  }
}

TEST(ReadDeviceChecksum, TakesTheSumOfTheChipsFlash) {
  ChipBench bench(Chip::CY8C26233);
  const auto flash = PatternFlash(128, 200);
  bench.server.SetFlash(flash);
  // 8192 bytes can add up to more than 16 bits hold, so the sum is kept wide here and only its low
  // 16 bits are compared, high byte first.
  unsigned sum = 0;
  for (auto b : flash) sum += b;
  ReadDeviceChecksum(bench.core);
  EXPECT_EQ(WireLog(bench.server), std::vector<std::string>{"checksum"});
  EXPECT_EQ(bench.core.device.DeviceChecksum[0], (sum >> 8) & 0xFF);
  EXPECT_EQ(bench.core.device.DeviceChecksum[1], sum & 0xFF);
  EXPECT_EQ(bench.core.device.LinkFailed, 0);
}

// Without both bytes of a reply nothing was read: DeviceChecksum keeps the checksum last read,
// never a byte of whatever reply came before.
TEST(ReadDeviceChecksum, WithoutAWholeReplyKeepsTheChecksumLastRead) {
  // The faults are counted per checksum command: the first is answered normally, the second gets
  // nothing and the third a single byte. Another ReadDeviceChecksum call in this test would shift
  // them.
  ChipBench bench(Chip::CY8C22213, {{'W', std::nullopt, FaultKind::NoReply, 2},
                                    {'W', std::nullopt, FaultKind::ShortReply, 3, 1}});
  auto flash = PatternFlash(32, 0);
  bench.server.SetFlash(flash);
  ReadDeviceChecksum(bench.core);
  const std::uint8_t high = bench.core.device.DeviceChecksum[0];
  const std::uint8_t low = bench.core.device.DeviceChecksum[1];
  ASSERT_EQ(bench.core.device.LinkFailed, 0);

  // Inverting a byte changes the sum by an odd amount, so the low checksum byte is sure to differ
  // from the one last read.
  flash[0] ^= 0xFF;  // the chip's sum changes, but no whole reply says so
  bench.server.SetFlash(flash);
  for (const char* reply : {"none", "one byte"}) {
    SCOPED_TRACE(reply);
    EraseChip(bench.core);  // leaves its "o" at the start of RxBuffer
    // The erase just above wiped the simulated flash, so the changed content has to be put back
    // before the checksum is asked for.
    bench.server.SetFlash(flash);
    // The first pass leaves this at 1. Without the reset, the second pass would meet the
    // LinkFailed check below even if the one-byte reply were accepted.
    bench.core.device.LinkFailed = 0;
    ReadDeviceChecksum(bench.core);
    EXPECT_EQ(bench.core.device.LinkFailed, 1);
    EXPECT_EQ(bench.core.device.DeviceChecksum[0], high);
    EXPECT_EQ(bench.core.device.DeviceChecksum[1], low);
  }
}

}  // namespace
}  // namespace quorvel::testing
