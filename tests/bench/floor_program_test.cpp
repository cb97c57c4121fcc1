// The floor as a program of its own: the script the bench writes reaches it whole, and it makes
// the script's exchanges on every port it is given.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "exchange_script.h"
#include "script_file.h"
#include "sim_server.h"
#include "subprocess.h"
#include "temp_dir.h"

namespace quorvel::bench {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The value depends on the offset and on the block number: byte 1 is 29, and byte 64, the first of
// block 1, is (64 * 29 + 1) mod 256 = 65. Without i / 64 the data would repeat every four blocks,
// and a block written to the wrong place could pass unseen.
Bytes Pattern(int blocks) {
  Bytes flash(static_cast<std::size_t>(blocks) * 64);
  for (std::size_t i = 0; i < flash.size(); ++i) flash[i] = static_cast<std::uint8_t>(i * 29 + i / 64);
  return flash;
}

// The protection bytes run from 0xA0 to 0xDF, no two alike, so a lost or shifted one changes the
// script. The flash data comes from Pattern, which lets a test compare a unit's flash with Pattern
// again.
ExchangeScript Program(int blocks, bool verify) {
  std::array<std::uint8_t, 64> protection{};
  for (std::size_t i = 0; i < protection.size(); ++i) protection[i] = static_cast<std::uint8_t>(0xA0 + i);
  return ProgramScript(Pattern(blocks), blocks, protection, verify);
}

Bytes FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Joins the writes into one stream, since a unit's ReceivedBytes is a plain run of bytes without
// write boundaries.
Bytes SentBytes(const ExchangeScript& script) {
  Bytes bytes;
  for (const Exchange& exchange : script)
    for (const auto& write : exchange.writes) bytes.insert(bytes.end(), write.begin(), write.end());
  return bytes;
}

// Checks both directions: the file holds exactly what EncodeScript gives, and reading it back
// yields an equal script. The case without exchanges shows that an empty script is still a valid
// one.
TEST(ScriptFile, EveryScriptComesBackFromItsFileAsItWasWritten) {
  const struct {
    const char* name;
    ExchangeScript script;
  } cases[] = {
      {"identify", IdentifyScript()},
      {"read of 32 blocks", ReadScript(32)},
      {"program of 256 blocks with verify", Program(256, true)},
      {"program of 64 blocks without verify", Program(64, false)},
      {"no exchanges", {}},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(std::string(c.name) + ".script");
    WriteScriptFile(path, c.script);
    EXPECT_EQ(FileBytes(path), EncodeScript(c.script));
    const auto back = ReadScriptFile(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, c.script);
    EXPECT_EQ(SentBytes(*back), SentBytes(c.script));
  }
}

TEST(ScriptFile, OnlyAWholeScriptInARegularFileIsRead) {
  const Bytes whole = EncodeScript(Program(2, true));
  // Tries each shorter length, from 0 up to one byte less than the whole, so a file cut at any
  // point is refused rather than read as a shorter script.
  for (std::size_t length = 0; length < whole.size(); ++length)
    EXPECT_FALSE(DecodeScript({whole.data(), length})) << "cut after " << length << " bytes";
  Bytes longer = whole;
  longer.push_back(0);
  EXPECT_FALSE(DecodeScript(longer)) << "a byte after its end";

  testing::TempDir dir;
  const std::string path = dir.File("program.script");
  WriteScriptFile(path, Program(2, true));
  // The second write must throw and leave the first script in place, which the read after it
  // confirms.
  EXPECT_THROW(WriteScriptFile(path, IdentifyScript()), std::system_error) << "never over a file";
  EXPECT_EQ(ReadScriptFile(path), Program(2, true));
  const std::string link = dir.File("link.script");
  std::filesystem::create_symlink(path, link);
  EXPECT_FALSE(ReadScriptFile(link)) << "a link is not followed";
  EXPECT_THROW(WriteScriptFile(link, IdentifyScript()), std::system_error);
  EXPECT_EQ(ReadScriptFile(path), Program(2, true)) << "nothing was written through the link";
  EXPECT_FALSE(ReadScriptFile(dir.Path().string())) << "a folder";
}

// Runs the floor with one unit and then with three, so that both a single port and several in one
// call are covered. Every unit must receive the full script and end with the same 32 * 64 = 2048
// bytes of flash.
TEST(FloorProgram, ProgramsEveryUnitItIsGivenWithTheScriptsBytes) {
  constexpr int kBlocks = 32;
  const ExchangeScript script = Program(kBlocks, true);
  testing::TempDir dir;
  const std::string path = dir.File("program.script");
  WriteScriptFile(path, script);
  for (const int unitCount : {1, 3}) {
    SCOPED_TRACE(std::to_string(unitCount) + " units");
    std::vector<std::unique_ptr<sim::SimServer>> units;
    std::vector<std::string> args{path};
    for (int i = 0; i < unitCount; ++i) {
      // The servers are held by pointer, so each stays at its address while the vector grows, and
      // they live until the floor has exited and their flash has been compared.
      units.push_back(std::make_unique<sim::SimServer>(sim::SimOptions{.chip = sim::Chip::CY8C22213}));
      args.push_back(units.back()->DevicePath());
    }
    const auto result = testing::RunProcess(QUORVEL_BENCH_FLOOR_PATH, args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    for (const auto& unit : units) {
      EXPECT_EQ(unit->ReceivedBytes(), SentBytes(script));
      EXPECT_EQ(unit->Flash(), Pattern(kBlocks));
    }
  }
}

TEST(FloorProgram, SaysWhenAUnitDidNotAnswerOrTheScriptIsNone) {
  testing::TempDir dir;
  const std::string path = dir.File("read.script");
  WriteScriptFile(path, ReadScript(32));
  sim::SimServer answers({.chip = sim::Chip::CY8C22213});
  // Does not reply at block 3, part way through the 32 blocks of the read, while the other unit
  // answers throughout.
  sim::SimServer silent({.chip = sim::Chip::CY8C22213, .faults = {{'X', 3, sim::FaultKind::NoReply, 1}}});
  const auto oneSilent =
      testing::RunProcess(QUORVEL_BENCH_FLOOR_PATH, {path, answers.DevicePath(), silent.DevicePath()});
  // One silent unit out of two is enough for exit status 1, and the message on stderr names that
  // unit's port.
  EXPECT_EQ(oneSilent.exitCode, 1);
  EXPECT_NE(oneSilent.err.find(silent.DevicePath() + ": a reply did not come"), std::string::npos)
      << oneSilent.err;

  { std::ofstream(dir.File("cut.script"), std::ios::binary) << "\x02\x00"; }
  const auto cut =
      testing::RunProcess(QUORVEL_BENCH_FLOOR_PATH, {dir.File("cut.script"), answers.DevicePath()});
  // Status 2 stands for a call that cannot start, through a bad script or no port; status 1 is for
  // a unit that failed during the run.
  EXPECT_EQ(cut.exitCode, 2);
  EXPECT_EQ(testing::RunProcess(QUORVEL_BENCH_FLOOR_PATH, {path}).exitCode, 2) << "no port";
}

}  // namespace
}  // namespace quorvel::bench
