// The seven chip commands end to end: the real serial link against a simulated unit on a pty,
// with a recording panel. Each case asserts the whole panel log (window, timer, status texts,
// device selection and messages, in order) and every command the unit received.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/device_commands.h"
#include "device/identification.h"
#include "hexfile/hex_writer.h"
#include "sim_bench.h"
#include "temp_dir.h"

namespace quorvel::testing {
namespace {

using sim::Chip;
using sim::Fault;
using sim::FaultKind;
using Log = std::vector<std::string>;

// Drives each chip command against a simulated unit and compares the panel log and the received
// commands with expected lists. RunCommand starts the command a Cmd names, Frame builds the panel
// log it should leave, and Reads, Writes and Join build the wire log. Two parameterized suites
// carry the bulk, one for successes on four chips and one for a table of faults; single tests
// after them cover state that a fault alone can't set up. Each case works on its own SimBench:
// chip flash and image are filled first, then the command runs, then the logs are read.
enum class Cmd { Program, Read, Write, Verify, Erase, Secure, Checksum };

// These strings serve twice: as part of the generated test names, and as the status text Frame
// expects for Verify, Secure and Checksum. Changing one changes the expected panel log too.
const char* NameOf(Cmd cmd) {
  switch (cmd) {
    case Cmd::Program: return "Program";
    case Cmd::Read: return "Read";
    case Cmd::Write: return "Write";
    case Cmd::Verify: return "Verify";
    case Cmd::Erase: return "Erase";
    case Cmd::Secure: return "Secure";
    case Cmd::Checksum: return "Checksum";
  }
  return "?";
}

// The same panel fills both interface parameters, so what a command does through either of them
// lands in one log and its order can be compared.
void RunCommand(Cmd cmd, CoreState& core, RecordingPanel& panel) {
  switch (cmd) {
    case Cmd::Program: ProgramCommand(core, panel, panel); break;
    case Cmd::Read: ReadCommand(core, panel, panel); break;
    case Cmd::Write: WriteCommand(core, panel, panel); break;
    case Cmd::Verify: VerifyCommand(core, panel, panel); break;
    case Cmd::Erase: EraseCommand(core, panel, panel); break;
    case Cmd::Secure: SecureDeviceCommand(core, panel, panel); break;
    case Cmd::Checksum: ReadChecksumCommand(core, panel, panel); break;
  }
}

// Builds a message line as PanelLog gives it, e.g. "message Could not read / Error!". Messages()
// lists the same entries without the leading "message ", which is why tests that use it spell out
// plain strings.
std::string Msg(const std::string& text, const std::string& caption) {
  return "message " + text + " / " + caption;
}
std::string Err(const std::string& text) { return Msg(text, "Error!"); }
const std::string kErrComm = Err("Error communication");
const std::string kNoChip = Err("Could not identify chip");

// "status " is PanelLog's prefix; StatusTexts() returns the text without it, starting at
// "Operation: ".
std::string Status(const std::string& step) { return "status Operation: " + step; }

// What the user sees of a command: its opening, the device list following the identified chip
// (`selected`), Program's step texts, the messages, and its ending.
constexpr int kNotSelected = -1;

// Assembles the expected log piece by piece, since the comparison is exact in content and order.
// Frame(Cmd::Secure, 0, {kErrComm}) gives: timer stop, status Operation: Secure, select 0, the
// message, status Operation: Idle, timer start. Only Program uses programSteps; for the other
// commands it is ignored.
Log Frame(Cmd cmd, int selected, const Log& messages, const Log& programSteps = {}) {
  Log log;
  auto add = [&log](const Log& part) { log.insert(log.end(), part.begin(), part.end()); };
  // An empty part when no selection is expected, so the branches can add it without a test of
  // their own.
  const Log select = selected != kNotSelected ? Log{"select " + std::to_string(selected)} : Log{};
  switch (cmd) {
    // Program differs from the rest: the device is selected before the first step text, and no
    // Idle status closes the log. With no steps given, as when identify fails, the log goes
    // straight to the messages.
    case Cmd::Program: {
      add({"window off", "timer stop"});
      add(select);
      for (const auto& step : programSteps) log.push_back(Status(step));
      add(messages);
      add({"window on", "timer start"});
      break;
    }
    // Read enables the window before it shows Idle, while Write below does so after. The two
    // branches look alike but can't be merged without losing that order.
    case Cmd::Read:
      add({"window off", "timer stop", Status("Read")});
      add(select);
      add(messages);
      add({"window on", Status("Idle"), "timer start"});
      break;
    case Cmd::Write:
      add({"window off", "timer stop", Status("Write")});
      add(select);
      add(messages);
      add({Status("Idle"), "window on", "timer start"});
      break;
    // `selected` is ignored here, so the failure rows for Erase give the same log whether or not
    // they are marked as identified.
    case Cmd::Erase:  // never touches the device list
      add({"timer stop", Status("Erase")});
      add(messages);
      add({Status("Idle"), "timer start"});
      break;
    // These three leave the window enabled throughout, so their logs hold no window lines at all.
    case Cmd::Verify:
    case Cmd::Secure:
    case Cmd::Checksum:
      add({"timer stop", Status(NameOf(cmd))});
      add(select);
      add(messages);
      add({Status("Idle"), "timer start"});
      break;
  }
  return log;
}

const Log kIdentify{"identify"};
const Log kReset{"reset"};
// The count includes the block at which a loop stops, because the unit has received that command
// too: a silence at block 16 gives Reads(17), for blocks 0 to 16.
Log Reads(int n) { return BlockCommands("read", n); }
Log Writes(int n) { return BlockCommands("write", n); }

// Adds in a wider type and keeps the low 16 bits. Even 16384 bytes of 255 make 4177920, which fits
// in the unsigned total, so the reduction happens once, at the cast.
std::uint16_t Sum(const std::vector<std::uint8_t>& bytes) {
  unsigned sum = 0;
  for (auto b : bytes) sum += b;
  return static_cast<std::uint16_t>(sum);
}

// Four lower-case digits, padded with zeros: a sum of 15 gives "Checksum = 000f".
std::string ChecksumMessage(std::uint16_t sum) {
  char text[32];
  std::snprintf(text, sizeof text, "Checksum = %04x", sum);
  return Msg(text, "Checksum");
}

// Maps a chip to its place in the panel's list, e.g. 0 for CY8C22213 and 1 for CY8C24223. A unit
// that answers identify but holds no chip still moves the list, to entry 3.
int DeviceIndexOf(Chip chip) { return chip == Chip::None ? 3 : static_cast<int>(chip) - 1; }

// Copies the half-open byte range [from, to) into a vector so that it compares directly with the
// unit's Flash(). Offsets are in bytes, hence the factors of 64 at the calls, and both must lie
// within FlashImage.
std::vector<std::uint8_t> ImageBytes(const CoreState& core, int from, int to) {
  return {core.image.FlashImage.begin() + from, core.image.FlashImage.begin() + to};
}

// The image Program and Write send: a pattern over all 256 blocks, with the file checksum of
// the first `blocks` of them, as a HEX file of that chip would carry.
void LoadPatternImage(CoreState& core, int blocks) {
  // 256 blocks of 64 bytes are 16384 bytes. The copy below has no bounds check, so FlashImage must
  // hold at least that many.
  const auto pattern = PatternFlash(256, 11);
  std::copy(pattern.begin(), pattern.end(), core.image.FlashImage.begin());
  // The sum stops at the chip's own size, since a smaller chip can only add up what it holds: for
  // 32 blocks that is the first 2048 bytes. Summing the whole pattern would make Program's
  // checksum step compare different ranges.
  const std::uint16_t sum =
      Sum(std::vector<std::uint8_t>(pattern.begin(), pattern.begin() + blocks * 64));
  // High byte first: a sum of 0x1a05 is stored as 0x1A, 0x05.
  core.image.FileChecksum[0] = static_cast<std::uint8_t>(sum >> 8);
  core.image.FileChecksum[1] = static_cast<std::uint8_t>(sum & 0xFF);
}

// ---- Every command succeeds on every chip ----------------------------------------------

struct SuccessParam {
  Cmd cmd;
  Chip chip;
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of
// SuccessParam. Without it a failing case would print the parameter as raw bytes.
void PrintTo(const SuccessParam& p, std::ostream* os) {
  *os << NameOf(p.cmd) << " on " << sim::ChipName(p.chip);
}

class CommandSucceeds : public ::testing::TestWithParam<SuccessParam> {};

// Seven commands times four chips: 28 cases, grouped by command.
std::vector<SuccessParam> AllCommandsOnAllChips() {
  std::vector<SuccessParam> out;
  for (Cmd cmd : {Cmd::Program, Cmd::Read, Cmd::Write, Cmd::Verify, Cmd::Erase, Cmd::Secure,
                  Cmd::Checksum})
    for (Chip chip : {Chip::CY8C22213, Chip::CY8C24223, Chip::CY8C26233, Chip::CY8C27243})
      out.push_back({cmd, chip});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Chips, CommandSucceeds, ::testing::ValuesIn(AllCommandsOnAllChips()),
                         [](const auto& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names and requires them to be unique. The command and chip pair is
                           // unique, and an underscore joins the two halves.
                           return std::string(NameOf(info.param.cmd)) + "_" +
                                  sim::ChipName(info.param.chip);
                         });

// The first switch fills the chip and the image as the command needs and writes down both expected
// logs; the second, after the run, checks what was left behind. A new command needs a branch in
// the first, or its expected logs stay empty.
TEST_P(CommandSucceeds, WithItsStatusTextsCommandsAndMessage) {
  const auto [cmd, chip] = GetParam();
  SimBench bench(Options(chip));
  const int blocks = sim::BlockCount(chip);
  const int index = DeviceIndexOf(chip);
  const auto chipFlash = PatternFlash(blocks, 60);
  bench.panel.UserSelectsDevice(4);  // the list starts elsewhere; the command selects the chip
  // Level 1 appears on the chip as 0x55 in each protection byte, which is what the checks after
  // Program and Secure look for.
  bench.panel.SetCheckedProtectionLevel(1);
  // A marker that shows which image bytes a command touched. The Read check relies on it for the
  // part of the image beyond the chip's last block.
  bench.core.image.FlashImage.fill(0xEE);

  Log wire;
  Log expected;
  switch (cmd) {
    // Reads(blocks) is the verify step, so this expectation depends on the panel starting with
    // Auto Verify checked.
    case Cmd::Program:
      LoadPatternImage(bench.core, blocks);
      wire = Join({kIdentify, {"erase"}, Writes(blocks), Reads(blocks), {"secure", "checksum"},
                   kReset});
      expected = Frame(cmd, index, {Msg("Program succesfull", "Program")},
                       {"Erase", "Write", "Verify", "Secure", "Checksum"});
      break;
    case Cmd::Read:
      bench.server.SetFlash(chipFlash);
      wire = Join({kIdentify, Reads(blocks), kReset});
      expected = Frame(cmd, index, {Msg("Read succesfull", "Read")});
      break;
    // Write sends the blocks alone: no erase before them and no secure after them, which is why
    // the protection bytes are expected to be zero afterwards.
    case Cmd::Write:
      LoadPatternImage(bench.core, blocks);
      wire = Join({kIdentify, Writes(blocks), kReset});
      expected = Frame(cmd, index, {Msg("Write succesfull", "Write")});
      break;
    // Chip and image get the same bytes; a difference would end the reads at the first block that
    // doesn't match.
    case Cmd::Verify:
      bench.server.SetFlash(chipFlash);
      std::copy(chipFlash.begin(), chipFlash.end(), bench.core.image.FlashImage.begin());
      wire = Join({kIdentify, Reads(blocks), kReset});
      expected = Frame(cmd, index, {Msg("Verify succesfull", "Verify")});
      break;
    // Success is silent for Erase, so the message list is empty, and the device list stays where
    // the user put it.
    case Cmd::Erase:
      bench.server.SetFlash(chipFlash);
      wire = Join({kIdentify, {"erase"}, kReset});
      expected = Frame(cmd, kNotSelected, {});
      break;
    case Cmd::Secure:
      wire = Join({kIdentify, {"secure"}, kReset});
      expected = Frame(cmd, index, {Msg("Secure succesfull", "Secure")});
      break;
    case Cmd::Checksum:
      bench.server.SetFlash(chipFlash);
      wire = Join({kIdentify, {"checksum"}, kReset});
      expected = Frame(cmd, index, {ChecksumMessage(Sum(chipFlash))});
      break;
  }

  RunCommand(cmd, bench.core, bench.panel);

  EXPECT_EQ(PanelLog(bench.panel), expected);
  EXPECT_EQ(WireLog(bench.server), wire);
  EXPECT_EQ(bench.core.device.ChipId, sim::ChipIdOf(chip));
  // OpStatus and LinkFailed are checked apart because they record different failures: a wrong
  // reply or result sets the first, a missing reply the second.
  EXPECT_EQ(bench.core.device.OpStatus, kOpOk);
  EXPECT_EQ(bench.core.device.LinkFailed, 0);
  EXPECT_TRUE(bench.panel.windowEnabled);
  EXPECT_TRUE(bench.panel.timerRunning);

  // What each command leaves on the chip and in the image.
  std::array<std::uint8_t, 64> open{};
  // Zero-initialized like `open` above, then filled with the level 1 byte, so that both can be
  // compared whole with Protection().
  std::array<std::uint8_t, 64> factory{};
  factory.fill(0x55);
  switch (cmd) {
    case Cmd::Program:
      EXPECT_EQ(bench.server.Flash(), ImageBytes(bench.core, 0, blocks * 64));
      EXPECT_EQ(bench.server.Protection(), factory);
      break;
    case Cmd::Read:
      EXPECT_EQ(ImageBytes(bench.core, 0, blocks * 64), chipFlash);
      // Read must stop at the chip's size: with 32 blocks the first 2048 bytes are replaced and
      // those from offset 2048 on still hold the marker.
      EXPECT_EQ(ImageBytes(bench.core, blocks * 64, kFlashSize),
                std::vector<std::uint8_t>(kFlashSize - blocks * 64, 0xEE));
      break;
    case Cmd::Write:
      EXPECT_EQ(bench.server.Flash(), ImageBytes(bench.core, 0, blocks * 64));
      EXPECT_EQ(bench.server.Protection(), open);
      break;
    case Cmd::Erase:
      // The simulated chip's erased flash reads as zeros, which is also why a block that was never
      // written fails a later verify.
      EXPECT_EQ(bench.server.Flash(), std::vector<std::uint8_t>(blocks * 64, 0));
      EXPECT_EQ(bench.panel.SelectedDeviceIndex(), 4);
      break;
    case Cmd::Secure:
      EXPECT_EQ(bench.server.Protection(), factory);
      break;
    // Both commands only look at the chip, so its flash must come out unchanged.
    case Cmd::Verify:
    case Cmd::Checksum:
      EXPECT_EQ(bench.server.Flash(), chipFlash);
      break;
  }
}

// Each progress loop sets a maximum, counts from 0 to one below it and returns to 0; loop(2) would
// be "max 2", "pos 0", "pos 1", "pos 0". The two loops of 32 match the chip's 32 blocks, and a
// third of 64 follows.
TEST(Program, ProgressCoversEachStep) {
  SimBench bench(Options(Chip::CY8C22213));
  LoadPatternImage(bench.core, 32);
  ProgramCommand(bench.core, bench.panel, bench.panel);
  auto loop = [](int max) {
    Log out{"max " + std::to_string(max)};
    for (int i = 0; i < max; ++i) out.push_back("pos " + std::to_string(i));
    out.push_back("pos 0");
    return out;
  };
  EXPECT_EQ(ProgressLog(bench.panel), Join({loop(32), loop(32), loop(64)}));
}

// ---- Failures, one table for all commands -------------------------------------------------

struct FailureCase {
  // The defaults let a row end at its messages. Arguments are positional, so a row that sets a
  // late one, such as chipHoldsImage, must write out all those before it.
  FailureCase(std::string name, Cmd cmd, std::vector<Fault> faults, Log wire, Log messages,
              Log programSteps = {}, bool identified = true, Chip chip = Chip::CY8C22213,
              bool wrongFileChecksum = false, bool chipHoldsImage = false)
      : name(std::move(name)), cmd(cmd), faults(std::move(faults)), wire(std::move(wire)),
        messages(std::move(messages)), programSteps(std::move(programSteps)),
        identified(identified), chip(chip), wrongFileChecksum(wrongFileChecksum),
        chipHoldsImage(chipHoldsImage) {}
  // Becomes the test's name, so it must be unique in the table and consist of letters, digits and
  // underscores.
  std::string name;
  Cmd cmd;
  // May hold several faults for one run, such as a wrong echo during Read and then a silent reset.
  std::vector<Fault> faults;
  // What the unit receives, including the command it fails to answer.
  Log wire;
  // In display order: where a lost reply and a wrong one meet, the communication error comes
  // before the command's own message.
  Log messages;
  Log programSteps;   // Program's status texts
  bool identified;    // the identify reply came: the list follows the chip
  Chip chip;          // a CY8C22213 has 32 blocks; 16 is one in the middle
  // Makes the stored checksum differ from the image, so that Program passes each step and fails at
  // the final comparison.
  bool wrongFileChecksum;
  bool chipHoldsImage;  // Program and Write: the chip already holds what they send
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// Letter case matters in the command codes: 'X' reads a block and 'x' writes one, 'w' secures and
// 'W' asks for the checksum. 'c' identifies, 'z' erases and 'K' resets.
Fault At(char command, int block, FaultKind kind) { return {command, block, kind}; }
// For commands that carry no block number; the empty optional stands in its place.
Fault On(char command, FaultKind kind) { return {command, std::nullopt, kind}; }

const Log kAllSteps{"Erase", "Write", "Verify", "Secure", "Checksum"};
// The full sequence for a 32 block chip, shared by the rows whose fault comes too late to shorten
// it. It must stay below kIdentify and kReset: objects in one file are initialized in order of
// definition, and it copies both.
const Log kProgramWire =
    Join({kIdentify, {"erase"}, Writes(32), Reads(32), {"secure", "checksum"}, kReset});

// A fault ends a block loop at its block, and the reset is still sent; ProgramDisconnected is the
// exception, as the link is gone. A silence is reported as a communication error, a wrong reply
// with the command's own message. Erase stands apart: a silent identify there counts as no chip
// found.
std::vector<FailureCase> FailureCases() {
  // The unit takes the command but sends nothing back, so the command still counts in the wire
  // log.
  const auto silent = FaultKind::NoReply;
  // A reply does arrive, but not the one expected. That counts as a failed operation and not as a
  // lost link, so it brings no communication error of its own.
  const auto wrong = FaultKind::WrongReply;
  // Two Program rows show how a silence carries on. After a silent verify at block 16, secure and
  // checksum still run. After a silent erase, block 0 is written and the write loop ends; verify
  // passes block 0, finds old data in block 1 and stops, hence Writes(1) and Reads(2). That
  // mismatch ends Program early but adds no message: the row expects the communication error
  // alone.
  return {
      // Read
      {"ReadSilentIdentify", Cmd::Read, {On('c', silent)}, Join({kIdentify, kReset}),
       {kErrComm}, {}, false},
      {"ReadSilentAtFirstBlock", Cmd::Read, {At('X', 0, silent)},
       Join({kIdentify, Reads(1), kReset}), {kErrComm}},
      {"ReadSilentAtMiddleBlock", Cmd::Read, {At('X', 16, silent)},
       Join({kIdentify, Reads(17), kReset}), {kErrComm}},
      {"ReadWrongEchoAt5", Cmd::Read, {At('X', 5, wrong)}, Join({kIdentify, Reads(6), kReset}),
       {Err("Could not read")}},
      {"ReadWrongEchoAt5AndSilentReset", Cmd::Read, {At('X', 5, wrong), On('K', silent)},
       Join({kIdentify, Reads(6), kReset}), {kErrComm, Err("Could not read")}},
      {"ReadSilentReset", Cmd::Read, {On('K', silent)}, Join({kIdentify, Reads(32), kReset}),
       {kErrComm}},
      {"ReadNoChip", Cmd::Read, {}, Join({kIdentify, kReset}), {kNoChip}, {}, true, Chip::None},
      // Write
      {"WriteSilentIdentify", Cmd::Write, {On('c', silent)}, Join({kIdentify, kReset}),
       {kErrComm}, {}, false},
      {"WriteSilentAtFirstBlock", Cmd::Write, {At('x', 0, silent)},
       Join({kIdentify, Writes(1), kReset}), {kErrComm}},
      {"WriteSilentAtMiddleBlock", Cmd::Write, {At('x', 16, silent)},
       Join({kIdentify, Writes(17), kReset}), {kErrComm}},
      {"WriteRefusedAtFirstBlock", Cmd::Write, {At('x', 0, wrong)},
       Join({kIdentify, Writes(1), kReset}), {Err("Could not write")}},
      {"WriteRefusedAtMiddleBlock", Cmd::Write, {At('x', 16, wrong)},
       Join({kIdentify, Writes(17), kReset}), {Err("Could not write")}},
      {"WriteNoChip", Cmd::Write, {}, Join({kIdentify, kReset}), {kNoChip}, {}, true, Chip::None},
      // Verify
      {"VerifySilentIdentify", Cmd::Verify, {On('c', silent)}, Join({kIdentify, kReset}),
       {kErrComm}, {}, false},
      {"VerifySilentAtFirstBlock", Cmd::Verify, {At('X', 0, silent)},
       Join({kIdentify, Reads(1), kReset}), {kErrComm}},
      {"VerifySilentAtMiddleBlock", Cmd::Verify, {At('X', 16, silent)},
       Join({kIdentify, Reads(17), kReset}), {kErrComm}},
      {"VerifyWrongEchoAt5", Cmd::Verify, {At('X', 5, wrong)},
       Join({kIdentify, Reads(6), kReset}), {Err("Verify fail")}},
      {"VerifyNoChip", Cmd::Verify, {}, Join({kIdentify, kReset}), {kNoChip}, {}, true,
       Chip::None},
      // Erase
      {"EraseSilentIdentify", Cmd::Erase, {On('c', silent)}, Join({kIdentify, kReset}),
       {kNoChip}, {}, false},
      {"EraseRefused", Cmd::Erase, {On('z', wrong)}, Join({kIdentify, {"erase"}, kReset}),
       {Err("Could not erase")}},
      {"EraseSilent", Cmd::Erase, {On('z', silent)}, Join({kIdentify, {"erase"}, kReset}),
       {kErrComm}},
      {"EraseRefusedAndSilentReset", Cmd::Erase, {On('z', wrong), On('K', silent)},
       Join({kIdentify, {"erase"}, kReset}), {kErrComm, Err("Could not erase")}},
      {"EraseNoChip", Cmd::Erase, {}, Join({kIdentify, kReset}), {kNoChip}, {}, false,
       Chip::None},
      // Secure Device
      {"SecureSilentIdentify", Cmd::Secure, {On('c', silent)}, Join({kIdentify, kReset}),
       {kErrComm}, {}, false},
      {"SecureRefused", Cmd::Secure, {On('w', wrong)}, Join({kIdentify, {"secure"}, kReset}),
       {Err("Could not secure")}},
      {"SecureSilent", Cmd::Secure, {On('w', silent)}, Join({kIdentify, {"secure"}, kReset}),
       {kErrComm}},
      // Read Checksum
      {"ChecksumSilentIdentify", Cmd::Checksum, {On('c', silent)}, Join({kIdentify, kReset}),
       {kErrComm}, {}, false},
      {"ChecksumSilent", Cmd::Checksum, {On('W', silent)},
       Join({kIdentify, {"checksum"}, kReset}), {kErrComm}},
      {"ChecksumNoChip", Cmd::Checksum, {}, Join({kIdentify, kReset}), {kNoChip}, {}, true,
       Chip::None},
      // Program: only OpStatus ends it early; a silence lets the later steps try.
      {"ProgramSilentIdentify", Cmd::Program, {On('c', silent)}, Join({kIdentify, kReset}),
       {kErrComm}, {}, false},
      {"ProgramDisconnected", Cmd::Program, {On('c', FaultKind::Disconnect)},
       Join({kIdentify}), {kErrComm}, {}, false},
      {"ProgramNoChip", Cmd::Program, {}, Join({kIdentify, kReset}), {kNoChip}, {}, true,
       Chip::None},
      {"ProgramEraseRefused", Cmd::Program, {On('z', wrong)},
       Join({kIdentify, {"erase"}, kReset}), {Err("Could not erase")}, {"Erase"}},
      // A silent erase leaves LinkFailed set, which ends the write loop after its first
      // block. The verify then finds the rest as the chip held it: a chip that already
      // holds the image still goes through every step.
      {"ProgramEraseSilent", Cmd::Program, {On('z', silent)},
       Join({kIdentify, {"erase"}, Writes(1), Reads(2), kReset}), {kErrComm},
       {"Erase", "Write", "Verify"}},
      {"ProgramEraseSilentOnAChipHoldingTheImage", Cmd::Program, {On('z', silent)},
       Join({kIdentify, {"erase"}, Writes(1), Reads(32), {"secure", "checksum"}, kReset}),
       {kErrComm}, kAllSteps, true, Chip::CY8C22213, false, true},
      {"ProgramWriteRefusedAtFirstBlock", Cmd::Program, {At('x', 0, wrong)},
       Join({kIdentify, {"erase"}, Writes(1), kReset}), {Err("Could not write")},
       {"Erase", "Write"}},
      // The write of block 16 is lost, so the verify that follows finds it erased.
      {"ProgramWriteSilentAtMiddleBlock", Cmd::Program, {At('x', 16, silent)},
       Join({kIdentify, {"erase"}, Writes(17), Reads(17), kReset}), {kErrComm},
       {"Erase", "Write", "Verify"}},
      {"ProgramWriteSilentAtFirstBlock", Cmd::Program, {At('x', 0, silent)},
       Join({kIdentify, {"erase"}, Writes(1), Reads(1), kReset}), {kErrComm},
       {"Erase", "Write", "Verify"}},
      {"ProgramVerifyWrongEchoAt5", Cmd::Program, {At('X', 5, wrong)},
       Join({kIdentify, {"erase"}, Writes(32), Reads(6), kReset}), {Err("Verify fail")},
       {"Erase", "Write", "Verify"}},
      {"ProgramVerifySilentAtMiddleBlock", Cmd::Program, {At('X', 16, silent)},
       Join({kIdentify, {"erase"}, Writes(32), Reads(17), {"secure", "checksum"}, kReset}),
       {kErrComm}, kAllSteps},
      {"ProgramSecureRefused", Cmd::Program, {On('w', wrong)},
       Join({kIdentify, {"erase"}, Writes(32), Reads(32), {"secure"}, kReset}),
       {Err("Could not secure")}, {"Erase", "Write", "Verify", "Secure"}},
      {"ProgramSecureSilent", Cmd::Program, {On('w', silent)}, kProgramWire, {kErrComm},
       kAllSteps},
      {"ProgramChecksumSilent", Cmd::Program, {On('W', silent)}, kProgramWire, {kErrComm},
       kAllSteps},
      {"ProgramSilentReset", Cmd::Program, {On('K', silent)}, kProgramWire, {kErrComm},
       kAllSteps},
      {"ProgramChecksumDiffers", Cmd::Program, {}, kProgramWire, {Err("Checksum error")},
       kAllSteps, true, Chip::CY8C22213, true},
  };
}

class CommandFails : public ::testing::TestWithParam<FailureCase> {};

INSTANTIATE_TEST_SUITE_P(Faults, CommandFails, ::testing::ValuesIn(FailureCases()),
                         [](const auto& info) { return info.param.name; });

// One body serves all rows: it prepares chip and image as the row's command needs, runs it, and
// compares both logs. Since the panel log must match exactly, a stray success message would fail
// the case as well.
TEST_P(CommandFails, WithTheMessagesInOrderAndNoSuccess) {
  const FailureCase& c = GetParam();
  SimBench bench(Options(c.chip, c.faults));
  // Raises a count below one to one, so that LoadPatternImage sums at least one block for
  // Chip::None. The chip's own flash below keeps the real count.
  const int blocks = std::max(sim::BlockCount(c.chip), 1);
  // Another seed than the image pattern, so the chip starts with data that differs from what
  // Program sends. The row with a silent erase depends on that to stop its verify at block 1.
  const auto chipFlash = PatternFlash(sim::BlockCount(c.chip), 60);
  bench.server.SetFlash(chipFlash);
  bench.panel.UserSelectsDevice(4);
  if (c.cmd == Cmd::Verify)
    std::copy(chipFlash.begin(), chipFlash.end(), bench.core.image.FlashImage.begin());
  if (c.cmd == Cmd::Program || c.cmd == Cmd::Write) LoadPatternImage(bench.core, blocks);
  // Flipping the lowest bit changes the stored value whatever it was. This must come after
  // LoadPatternImage, which writes these bytes.
  if (c.wrongFileChecksum) bench.core.image.FileChecksum[1] ^= 0x01;
  // Replaces the flash set above, and has to wait until the image is loaded.
  if (c.chipHoldsImage) bench.server.SetFlash(ImageBytes(bench.core, 0, blocks * 64));

  RunCommand(c.cmd, bench.core, bench.panel);

  const int selected = c.identified ? DeviceIndexOf(c.chip) : kNotSelected;
  EXPECT_EQ(PanelLog(bench.panel), Frame(c.cmd, selected, c.messages, c.programSteps));
  EXPECT_EQ(WireLog(bench.server), c.wire);
  // A failed command must hand the panel back: a window left disabled or a stopped timer would
  // leave the user stuck.
  EXPECT_TRUE(bench.panel.windowEnabled);
  EXPECT_TRUE(bench.panel.timerRunning);
}

// ---- The cases that need more than a fault ------------------------------------------------

TEST(Program, WithAutoVerifyOffSendsNoReadBlock) {
  SimBench bench(Options(Chip::CY8C24223));
  bench.panel.SetAutoVerifyChecked(false);
  LoadPatternImage(bench.core, 64);
  ProgramCommand(bench.core, bench.panel, bench.panel);
  EXPECT_EQ(PanelLog(bench.panel), Frame(Cmd::Program, 1, {Msg("Program succesfull", "Program")},
                                         {"Erase", "Write", "Secure", "Checksum"}));
  EXPECT_EQ(WireLog(bench.server),
            Join({kIdentify, {"erase"}, Writes(64), {"secure", "checksum"}, kReset}));
}

TEST(Program, AutoVerifyIsReadWhenItsStepComes) {
  // A panel whose Auto Verify reads as checked only once the write is over.
  struct LatePanel : RecordingPanel {
    // If ProgramCommand asked for the option at its start, no status would have been shown yet,
    // the answer would be false and "Operation: Verify" would be missing below. The empty check
    // comes first because back() on an empty vector is undefined.
    bool AutoVerifyChecked() override {
      const auto statuses = StatusTexts();
      return !statuses.empty() && statuses.back() == "Operation: Write";
    }
  } panel;
  SimBench bench(Options(Chip::CY8C22213));
  LoadPatternImage(bench.core, 32);
  // The local panel takes both roles here; bench.panel is not involved.
  ProgramCommand(bench.core, panel, panel);
  EXPECT_EQ(panel.StatusTexts(), (Log{"Operation: Erase", "Operation: Write", "Operation: Verify",
                                      "Operation: Secure", "Operation: Checksum"}));
}

TEST(Program, WithNoHexEverLoadedComparesWithAZeroChecksum) {
  SimBench bench(Options(Chip::CY8C22213));
  // A zero image gives a zero chip checksum: the comparison with 0 0 passes.
  ProgramCommand(bench.core, bench.panel, bench.panel);
  EXPECT_EQ(bench.panel.Messages(), Log{"Program succesfull / Program"});

  // After a Read the image holds data but FileChecksum is still 0 0.
  bench.server.SetFlash(PatternFlash(32, 8));
  // Read fills the 32 blocks of the image but leaves FileChecksum as it was, which sets up the
  // mismatch for the second Program.
  ReadCommand(bench.core, bench.panel, bench.panel);
  bench.panel.Clear();
  ProgramCommand(bench.core, bench.panel, bench.panel);
  // The data went through every step; it is the last comparison, of the chip's nonzero sum with 0
  // 0, that fails.
  EXPECT_EQ(bench.panel.Messages(), Log{"Checksum error / Error!"});
  EXPECT_EQ(bench.core.device.OpStatus, kOpChecksumDiffers);
}

// An identify that goes unanswered after an earlier reply: what that reply left in RxBuffer
// never adds up to a ChipId, so the command goes on as with a fresh, silent unit.
struct StaleIdentify : ::testing::Test {
  // The order matters: the first identify must be answered to fill RxBuffer, and the fault is set
  // after it. The logs are then cleared so that they hold just the command under test, and the
  // list is moved off the entry that identify selected.
  StaleIdentify() : bench(Options(Chip::CY8C24223)) {
    IdentifyCommand(bench.core, bench.panel, bench.panel);
    bench.server.SetFaults({On('c', FaultKind::NoReply)});
    bench.server.ClearReceived();
    bench.panel.Clear();
    bench.panel.UserSelectsDevice(4);
  }
  SimBench bench;
};

TEST_F(StaleIdentify, ReadResetsAndReportsTheSilence) {
  ReadCommand(bench.core, bench.panel, bench.panel);
  // Zero shows that the id found by the earlier identify was not carried over to this command.
  EXPECT_EQ(bench.core.device.ChipId, 0);
  EXPECT_EQ(PanelLog(bench.panel), Frame(Cmd::Read, kNotSelected, {kErrComm}));
  EXPECT_EQ(WireLog(bench.server), Join({kIdentify, kReset}));
}

// Same silence as for Read, but Erase reports a missing chip instead of a communication error.
TEST_F(StaleIdentify, EraseFindsNoChipAndSkipsTheErase) {
  EraseCommand(bench.core, bench.panel, bench.panel);
  EXPECT_EQ(bench.core.device.ChipId, 0);
  EXPECT_EQ(PanelLog(bench.panel), Frame(Cmd::Erase, kNotSelected, {kNoChip}));
  EXPECT_EQ(WireLog(bench.server), Join({kIdentify, kReset}));
}

TEST_F(StaleIdentify, WriteVerifySecureChecksumAndProgramResetAndReport) {
  for (Cmd cmd : {Cmd::Write, Cmd::Verify, Cmd::Secure, Cmd::Checksum, Cmd::Program}) {
    SCOPED_TRACE(NameOf(cmd));
    // A fault is used up once it has struck, so it is set again for each command; otherwise the
    // second identify would be answered.
    bench.server.SetFaults({On('c', FaultKind::NoReply)});
    bench.server.ClearReceived();
    bench.panel.Clear();
    RunCommand(cmd, bench.core, bench.panel);
    EXPECT_EQ(PanelLog(bench.panel), Frame(cmd, kNotSelected, {kErrComm}));
    EXPECT_EQ(WireLog(bench.server), Join({kIdentify, kReset}));
    // The chip is unknown, so the list must stay on the user's choice.
    EXPECT_EQ(bench.panel.SelectedDeviceIndex(), 4);
  }
}

// The single fault hits the first erase only. The second run must clear the OpStatus left by the
// first, or the old error would be reported again.
TEST(Erase, RefusedThenAcceptedShowsNoMessageTheSecondTime) {
  SimBench bench(Options(Chip::CY8C22213, {On('z', FaultKind::WrongReply)}));
  EraseCommand(bench.core, bench.panel, bench.panel);
  EXPECT_EQ(bench.panel.Messages(), Log{"Could not erase / Error!"});
  bench.panel.Clear();
  EraseCommand(bench.core, bench.panel, bench.panel);
  EXPECT_TRUE(bench.panel.Messages().empty());
  EXPECT_EQ(bench.core.device.OpStatus, kOpOk);
}

TEST(ReadChecksum, ShowsFourLowerCaseDigits) {
  struct Case {
    std::vector<std::uint8_t> bytes;  // the start of the chip's flash, zeros after
    std::string message;
  };
  // The three sums cover letters among the digits, padding with leading zeros, and an empty sum.
  const Case cases[] = {
      {[] {
         // Parentheses matter here: 26 bytes of 0xFF. Braces would make a vector of two elements.
         std::vector<std::uint8_t> b(26, 0xFF);
         b.push_back(31);  // 26 x 255 + 31 = 0x1a05
         return b;
       }(),
       "Checksum = 1a05 / Checksum"},
      {{0x0F}, "Checksum = 000f / Checksum"},
      {{}, "Checksum = 0000 / Checksum"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    SimBench bench(Options(Chip::CY8C22213));
    // The whole 2048 bytes of the chip, so that the bytes after the case's own are known zeros and
    // add nothing to the sum.
    std::vector<std::uint8_t> flash(32 * 64, 0);
    std::copy(c.bytes.begin(), c.bytes.end(), flash.begin());
    bench.server.SetFlash(flash);
    ReadChecksumCommand(bench.core, bench.panel, bench.panel);
    EXPECT_EQ(bench.panel.Messages(), Log{c.message});
  }
}

// Five whole blocks, 320 bytes, must have arrived in the image, and from offset 320 on the 0x3C
// marker must stand. So block 5, whose echo was wrong, must not be stored.
TEST(Read, WrongEchoAt5KeepsBlocks0To4AndLeavesTheRest) {
  SimBench bench(Options(Chip::CY8C24223, {At('X', 5, FaultKind::WrongReply)}));
  const auto flash = PatternFlash(64, 90);
  bench.server.SetFlash(flash);
  bench.core.image.FlashImage.fill(0x3C);
  ReadCommand(bench.core, bench.panel, bench.panel);
  EXPECT_EQ(bench.core.device.OpStatus, kOpReadEchoWrong);
  EXPECT_EQ(ImageBytes(bench.core, 0, 5 * 64),
            std::vector<std::uint8_t>(flash.begin(), flash.begin() + 5 * 64));
  EXPECT_EQ(ImageBytes(bench.core, 5 * 64, kFlashSize),
            std::vector<std::uint8_t>(kFlashSize - 5 * 64, 0x3C));
}

TEST(Verify, DataMismatchIsReportedWithWhereItStopped) {
  SimBench bench(Options(Chip::CY8C22213));
  const auto flash = PatternFlash(32, 90);
  bench.server.SetFlash(flash);
  std::copy(flash.begin(), flash.end(), bench.core.image.FlashImage.begin());
  // Offset 831 is the last byte of block 12. One flipped bit there shows that verify compares
  // blocks to their very end.
  bench.core.image.FlashImage[12 * 64 + 63] ^= 0x80;
  VerifyCommand(bench.core, bench.panel, bench.panel);
  EXPECT_EQ(PanelLog(bench.panel), Frame(Cmd::Verify, 0, {Err("Verify fail")}));
  // Blocks 0 to 12 are read, 13 in all; nothing after the mismatch is requested.
  EXPECT_EQ(WireLog(bench.server), Join({kIdentify, Reads(13), kReset}));
  // An assertion that ends the test, because the next lines dereference this value.
  ASSERT_TRUE(bench.core.device.LastVerifyFailure);
  EXPECT_EQ(bench.core.device.LastVerifyFailure->block, 12);
  EXPECT_EQ(bench.core.device.LastVerifyFailure->offset, 63);
}

// ---- Program's Auto Reload ---------------------------------------------------------------

TEST(ProgramAutoReload, ReloadsTheCurrentFileBeforeProgramming) {
  TempDir dir;
  SimBench bench(Options(Chip::CY8C22213));
  // A separate image for writing the file, so that the pattern can reach bench.core only through
  // the reload.
  ImageState written;
  bench.panel.UserSelectsDevice(0);  // save the 32 blocks of a CY8C22213
  const auto pattern = PatternFlash(32, 17);
  std::copy(pattern.begin(), pattern.end(), written.FlashImage.begin());
  const std::string path = dir.File("x.hex");
  ASSERT_TRUE(SaveHexFile(written, bench.panel, bench.panel, path,
                          [](int) { return std::uint8_t{0}; }));
  bench.core.image.HexFilePath = path;  // the current file; the image itself is still empty
  // Drops what saving the file put in the log, since the checks below count entries from its
  // start.
  bench.panel.Clear();

  // The reload is a call of its own and must come first: ProgramCommand sends whatever the image
  // holds when it runs.
  ProgramAutoReload(bench.core, bench.panel, bench.panel);
  ProgramCommand(bench.core, bench.panel, bench.panel);

  const Log log = PanelLog(bench.panel);
  // Guards the iterators below: begin() + 3 would run past the end of a shorter log.
  ASSERT_GE(log.size(), 3u);
  // The first three entries belong to the reload; everything after them must be a plain Program
  // run.
  EXPECT_EQ(Log(log.begin(), log.begin() + 3),
            (Log{"timer stop", "protection from hex enabled", "timer start"}));
  EXPECT_EQ(Log(log.begin() + 3, log.end()),
            Frame(Cmd::Program, 0, {Msg("Program succesfull", "Program")}, kAllSteps));
  // Had the reload been skipped, the chip would hold zeros from the empty image.
  EXPECT_EQ(bench.server.Flash(), pattern);
}

// The failed load leaves image and FileChecksum at zero, so Program runs through and its checksum
// comparison passes. Two messages result, the load error first.
TEST(ProgramAutoReload, AFailedReloadIsShownAndProgramStillRuns) {
  SimBench bench(Options(Chip::CY8C22213));
  bench.core.image.HexFilePath = "/nonexistent/quorvel.hex";
  ProgramAutoReload(bench.core, bench.panel, bench.panel);
  ProgramCommand(bench.core, bench.panel, bench.panel);
  const Log messages = bench.panel.Messages();
  // Ends the test on a wrong count, since both entries are indexed next.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "File Is Not Selected / Error!");
  EXPECT_EQ(messages[1], "Program succesfull / Program");  // from the zero image
  EXPECT_EQ(WireLog(bench.server), Join({kIdentify, {"erase"}, Writes(32), Reads(32),
                                         {"secure", "checksum"}, kReset}));
}

TEST(ProgramAutoReload, UncheckedLeavesTheImageAlone) {
  SimBench bench;
  bench.panel.SetAutoReloadChecked(false);
  // The same missing path that gives an error message in the test above, so an empty log shows
  // that no load was attempted.
  bench.core.image.HexFilePath = "/nonexistent/quorvel.hex";
  ProgramAutoReload(bench.core, bench.panel, bench.panel);
  EXPECT_TRUE(PanelLog(bench.panel).empty());
}

}  // namespace
}  // namespace quorvel::testing
