// quorvel-cli's chip commands as a user runs them: the binary as a subprocess, talking to a
// simulated unit on a pty that lives in this process (so its flash outlasts one run and its
// faults are ours to set), or to its own built-in simulator.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "hexfile/flash_image.h"
#include "hexfile/hex_writer.h"
#include "sim_server.h"
#include "subprocess.h"
#include "temp_dir.h"
#include "text_files.h"

namespace quorvel {
namespace {

using quorvel::testing::Contains;
using quorvel::testing::FileContents;

using sim::Chip;
using sim::Fault;
using sim::FaultKind;
using testing::ProcessResult;
using testing::TempDir;

constexpr int kExitOk = 0;
constexpr int kExitChipFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitLinkFailure = 3;

sim::SimOptions Options(Chip chip, std::vector<Fault> faults = {}) {
  sim::SimOptions options;
  options.chip = chip;
  options.faults = std::move(faults);
  return options;
}

std::vector<std::uint8_t> Pattern(int bytes, std::uint8_t seed) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(bytes));
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<std::uint8_t>(seed + i * 5 + i / 64 * 3);
  return out;
}

class CliDeviceTest : public ::testing::Test {
 protected:
  ProcessResult Run(const std::vector<std::string>& args) {
    testing::ProcessOptions options;
    options.workingDirectory = dir_.Path().string();
    ProcessResult result = testing::RunProcess(QUORVEL_CLI_PATH, args, options);
    EXPECT_FALSE(result.timedOut) << Describe(args, result);
    return result;
  }
  // The same, against `unit`.
  ProcessResult RunOn(sim::SimServer& unit, std::vector<std::string> args) {
    args.insert(args.begin(), {"--port", unit.DevicePath()});
    return Run(args);
  }

  static std::string Describe(const std::vector<std::string>& args, const ProcessResult& r) {
    std::string line = "quorvel-cli";
    for (const auto& a : args) line += " " + a;
    return line + "\n  exit " + std::to_string(r.exitCode) + "\n  stdout: " + r.out +
           "\n  stderr: " + r.err;
  }

  // A HEX file from our own writer: `blocks` blocks of a pattern and the given protection.
  std::string WriteImage(const std::string& name, int blocks, std::uint8_t seed,
                         std::array<std::uint8_t, 64> protection = {}) {
    ImageState image;
    const auto data = Pattern(blocks * kBlockSize, seed);
    std::copy(data.begin(), data.end(), image.FlashImage.begin());
    const std::string path = dir_.File(name);
    std::ofstream(path, std::ios::binary)
        << BuildHexFile(image, blocks, [&protection](int k) { return protection[k]; });
    return path;
  }

  TempDir dir_;
};

TEST_F(CliDeviceTest, ProgramThenReadGivesBackTheSameFile) {
  sim::SimServer unit(Options(Chip::CY8C27243));
  const std::string x = WriteImage("x.hex", 256, 7);

  const ProcessResult program = RunOn(unit, {"program", x});
  EXPECT_EQ(program.exitCode, kExitOk) << program.err;
  // Results on stdout, the steps on stderr.
  EXPECT_EQ(program.out, "Program succesfull\n");
  EXPECT_TRUE(Contains(program.err, "Operation: Write\nOperation: Write 256/256\n")) << program.err;
  EXPECT_TRUE(Contains(program.err, "Operation: Checksum\n")) << program.err;
  EXPECT_FALSE(Contains(program.err, "Error"));

  const std::string y = dir_.File("y.hex");
  const ProcessResult read = RunOn(unit, {"read", y});
  EXPECT_EQ(read.exitCode, kExitOk) << read.err;
  EXPECT_EQ(read.out, "Read succesfull\n");
  EXPECT_EQ(read.err, "Operation: Read\nOperation: Read 256/256\nOperation: Idle\n");
  EXPECT_EQ(FileContents(y), FileContents(x));
}

TEST_F(CliDeviceTest, TheBuiltInSimulatorRunsProgramToTheEnd) {
  const std::string x = WriteImage("x.hex", 256, 7);
  const ProcessResult r = Run({"--simulate", "program", x});
  EXPECT_EQ(r.exitCode, kExitOk) << r.err;
  EXPECT_EQ(r.out, "Program succesfull\n");
  // Not a terminal: a progress line at the end of each loop, on stderr.
  EXPECT_TRUE(Contains(r.err, "Operation: Write 256/256\n")) << r.err;
  EXPECT_TRUE(Contains(r.err, "Operation: Verify 256/256\n")) << r.err;
}

// What a command does not use it does not load: the records' library comes in with the
// records (Program's), never for a command that only talks to the unit, so that one reaches
// the unit as soon as the process is up; libcrypto only for a supervisor password, which none
// of these has. The dynamic linker says what it loads.
TEST_F(CliDeviceTest, OnlyTheCommandsThatKeepRecordsLoadTheirLibraries) {
  sim::SimServer unit(Options(Chip::CY8C27243));
  const std::string x = WriteImage("x.hex", 256, 7);
  const struct {
    std::vector<std::string> args;
    bool records;
  } cases[] = {
      {{"identify"}, false},
      {{"erase"}, false},
      {{"program", "--db", dir_.File("records.db"), x}, true},
      {{"verify", x}, false},
      {{"read", dir_.File("y.hex")}, false},
      // Given time to answer: the window's 10 ms are not what this looks at, and a loaded
      // machine under the sanitizers and the linker's tracing may miss them.
      {{"version", "--wait", "300"}, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--port", unit.DevicePath()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    testing::ProcessOptions options;
    options.workingDirectory = dir_.Path().string();
    options.environment["LD_DEBUG"] = "files";
    const ProcessResult r = testing::RunProcess(QUORVEL_CLI_PATH, args, options);
    EXPECT_EQ(r.exitCode, kExitOk) << Describe(args, r);
    EXPECT_EQ(Contains(r.err, "file=libsqlite3.so.0 "), c.records) << Describe(args, r);
    EXPECT_FALSE(Contains(r.err, "file=libcrypto.so.3 ")) << Describe(args, r);
    EXPECT_FALSE(Contains(r.err, "file=libpq.so.5 ")) << Describe(args, r);
    // libacl comes in only to save over a file, keeping its access control list.
    EXPECT_FALSE(Contains(r.err, "file=libacl.so.1 ")) << Describe(args, r);
  }
}

// The built-in simulator's chip stays in its socket from one run to the next, per COM name
// and chip, as a real one does.
TEST_F(CliDeviceTest, TheBuiltInSimulatorKeepsItsChipBetweenRuns) {
  const std::string x = WriteImage("x.hex", 256, 7);
  ASSERT_EQ(Run({"--simulate", "program", x}).exitCode, kExitOk);

  const std::string y = dir_.File("y.hex");
  const ProcessResult read = Run({"--simulate", "read", y});
  EXPECT_EQ(read.exitCode, kExitOk) << read.err;
  EXPECT_EQ(FileContents(y), FileContents(x));

  // Another COM name, or another chip, is another socket: erased.
  ASSERT_EQ(Run({"--simulate", "--port", "COM2", "verify", x}).exitCode, kExitChipFailure);
  ASSERT_EQ(Run({"--simulate=CY8C26233", "verify", WriteImage("x128.hex", 128, 7)}).exitCode,
            kExitChipFailure);

  ASSERT_EQ(Run({"--simulate", "erase"}).exitCode, kExitOk);
  EXPECT_EQ(Run({"--simulate", "verify", x}).exitCode, kExitChipFailure);
}

TEST_F(CliDeviceTest, ASilentUnitAtBlock100OfTheWriteFailsTheProgram) {
  sim::SimServer unit(Options(Chip::CY8C27243, {{'x', 100, FaultKind::NoReply}}));
  const ProcessResult r = RunOn(unit, {"program", WriteImage("x.hex", 256, 7)});
  EXPECT_EQ(r.exitCode, kExitLinkFailure);
  EXPECT_TRUE(Contains(r.err, "Error communication\n")) << r.err;
  EXPECT_FALSE(Contains(r.out + r.err, "succesfull"));
  EXPECT_TRUE(Contains(r.err, "Operation: Write 100/256\n")) << r.err;  // where it stopped
}

// The exit status tells a silent unit from a chip that refused or differed.
TEST_F(CliDeviceTest, ExitStatusAndMessagePerFailure) {
  struct Case {
    std::vector<std::string> args;  // FILE stands for a good 32-block image
    std::vector<Fault> faults;
    int exitCode;
    std::string error;
  };
  const Case cases[] = {
      {{"program", "FILE"}, {{'c', std::nullopt, FaultKind::NoReply, 0}}, kExitLinkFailure,
       "Error communication"},
      {{"read", "out.hex"}, {{'X', 0, FaultKind::NoReply}}, kExitLinkFailure,
       "Error communication"},
      {{"verify", "FILE"}, {{'X', 0, FaultKind::NoReply}}, kExitLinkFailure,
       "Error communication"},
      {{"erase"}, {{'z', std::nullopt, FaultKind::NoReply}}, kExitLinkFailure,
       "Error communication"},
      // A silent unit leaves erase no chip to name, but it is still the link that failed.
      {{"erase"}, {{'c', std::nullopt, FaultKind::NoReply, 0}}, kExitLinkFailure,
       "Could not identify chip"},
      {{"checksum"}, {{'W', std::nullopt, FaultKind::NoReply}}, kExitLinkFailure,
       "Error communication"},
      {{"program", "FILE"}, {{'z', std::nullopt, FaultKind::WrongReply}}, kExitChipFailure,
       "Could not erase"},
      {{"write", "FILE"}, {{'x', 3, FaultKind::WrongReply}}, kExitChipFailure, "Could not write"},
      {{"secure", "--protection", "full"}, {{'w', std::nullopt, FaultKind::WrongReply}},
       kExitChipFailure, "Could not secure"},
      {{"erase"}, {{'z', std::nullopt, FaultKind::WrongReply}}, kExitChipFailure,
       "Could not erase"},
      {{"read", "out.hex"}, {{'X', 5, FaultKind::WrongReply}}, kExitChipFailure,
       "Could not read"},
  };
  const std::string file = WriteImage("x.hex", 32, 3);
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    std::replace(args.begin(), args.end(), std::string("FILE"), file);
    sim::SimServer unit(Options(Chip::CY8C22213, c.faults));
    const ProcessResult r = RunOn(unit, args);
    SCOPED_TRACE(Describe(args, r));
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_TRUE(Contains(r.err, c.error + "\n"));
    EXPECT_FALSE(Contains(r.out, "succesfull"));
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.File("out.hex")));  // a failed read saves nothing
}

// A reply cut short is no reply: never a success made of what an earlier reply left behind.
TEST_F(CliDeviceTest, AShortReplyIsALinkFailureWhereverItComes) {
  auto shortReply = [](char command, std::optional<int> block, int length) {
    return Fault{command, block, FaultKind::ShortReply, 1, length};
  };
  struct Case {
    std::vector<std::string> args;  // FILE stands for the chip's own image
    Fault fault;
  };
  const Case cases[] = {
      {{"read", "out.hex"}, shortReply('X', 0, 1)},
      {{"read", "out.hex"}, shortReply('X', 128, 33)},
      {{"read", "out.hex"}, shortReply('X', 255, 64)},
      {{"verify", "FILE"}, shortReply('X', 0, 10)},
      {{"verify", "FILE"}, shortReply('X', 128, 2)},
      {{"verify", "FILE"}, shortReply('X', 255, 64)},
      // Program's verify step.
      {{"program", "FILE"}, shortReply('X', 0, 64)},
      {{"program", "FILE"}, shortReply('X', 128, 10)},
      {{"program", "FILE"}, shortReply('X', 255, 1)},
      {{"identify"}, shortReply('c', std::nullopt, 1)},
      {{"program", "FILE"}, shortReply('c', std::nullopt, 1)},
      {{"checksum"}, shortReply('W', std::nullopt, 1)},
      {{"program", "FILE"}, shortReply('W', std::nullopt, 1)},
  };
  const std::string file = WriteImage("x.hex", 256, 11);
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    std::replace(args.begin(), args.end(), std::string("FILE"), file);
    sim::SimServer unit(Options(Chip::CY8C27243, {c.fault}));
    unit.SetFlash(Pattern(256 * 64, 11));
    const ProcessResult r = RunOn(unit, args);
    SCOPED_TRACE(Describe(args, r));
    EXPECT_EQ(r.exitCode, kExitLinkFailure);
    EXPECT_TRUE(Contains(r.err, "Error communication\n"));
    EXPECT_FALSE(Contains(r.out + r.err, "succesfull"));
    EXPECT_FALSE(Contains(r.out, "Checksum ="));
    EXPECT_FALSE(std::filesystem::exists(dir_.File("out.hex")));
  }
}

// Ten bytes to every read block, from a chip whose blocks agree with the file only there:
// the rest of each reply never comes, so nothing can have been compared.
TEST_F(CliDeviceTest, VerifyIsNeverSuccessfulOnRepliesCutShort) {
  auto chip = Pattern(256 * 64, 5);
  std::vector<std::uint8_t> image(chip.size(), 0);
  for (int b = 0; b < 256; ++b)
    std::copy_n(chip.begin() + b * 64, 9, image.begin() + b * 64);
  ImageState state;
  std::copy(image.begin(), image.end(), state.FlashImage.begin());
  const std::string file = dir_.File("partial.hex");
  std::ofstream(file, std::ios::binary) << BuildHexFile(state, 256, [](int) { return 0; });

  sim::SimServer unit(Options(Chip::CY8C27243, {{'X', std::nullopt, FaultKind::ShortReply, 0, 10}}));
  unit.SetFlash(chip);
  const ProcessResult verify = RunOn(unit, {"verify", file});
  EXPECT_EQ(verify.exitCode, kExitLinkFailure) << Describe({"verify", file}, verify);
  EXPECT_FALSE(Contains(verify.out + verify.err, "Verify succesfull"));
}

// 65 bytes are a whole read-block reply (the unit's 66th is extra), taken after the full wait.
TEST_F(CliDeviceTest, ASixtyFiveByteReadReplyIsWhole) {
  sim::SimServer unit(Options(Chip::CY8C22213, {{'X', 7, FaultKind::ShortReply, 0, 65}}));
  const auto flash = Pattern(32 * 64, 2);
  unit.SetFlash(flash);
  const std::string out = dir_.File("out.hex");
  const ProcessResult r = RunOn(unit, {"read", out});
  EXPECT_EQ(r.exitCode, kExitOk) << Describe({"read", out}, r);
  EXPECT_EQ(FileContents(out), FileContents(WriteImage("x.hex", 32, 2)));
}

// What a script reads from quorvel-cli: results on stdout, and nothing else there.
TEST_F(CliDeviceTest, StdoutCarriesOnlyResultsAndLosingThemIsAnError) {
  sim::SimServer unit(Options(Chip::CY8C22213));
  auto shell = [&](const std::string& line) {
    testing::ProcessOptions options;
    options.workingDirectory = dir_.Path().string();
    options.environment["CLI"] = QUORVEL_CLI_PATH;
    options.environment["PORT"] = unit.DevicePath();
    return testing::RunProcess("/bin/bash", {"-c", line}, options);
  };
  // The first line is the result; the file is saved all the same.
  ProcessResult r = shell("\"$CLI\" --port \"$PORT\" read out.hex | head -1; "
                          "exit ${PIPESTATUS[0]}");
  EXPECT_EQ(r.exitCode, kExitOk) << r.err;
  EXPECT_EQ(r.out, "Read succesfull\n");
  EXPECT_EQ(FileContents(dir_.File("out.hex")).size(), 4717u);

  // Nor does a pipe nobody reads cost the file; it is a failure all the same.
  std::filesystem::remove(dir_.File("out.hex"));
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  ::close(pipeFds[0]);
  const std::string errors = dir_.File("errors.txt");
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipeFds[1], 1);
    const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(err, 2);
    if (::chdir(dir_.Path().c_str()) != 0) ::_exit(126);
    ::execl(QUORVEL_CLI_PATH, QUORVEL_CLI_PATH, "--port", unit.DevicePath().c_str(), "read",
            "out.hex", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal";
  EXPECT_EQ(WEXITSTATUS(status), kExitUsage) << FileContents(errors);
  EXPECT_TRUE(Contains(FileContents(errors), "Could not write to standard output: Broken pipe\n"))
      << FileContents(errors);
  EXPECT_EQ(FileContents(dir_.File("out.hex")).size(), 4717u);

  // Started with stdout closed, the port must not take its place.
  std::filesystem::remove(dir_.File("out.hex"));
  unit.ClearReceived();
  r = shell("\"$CLI\" --port \"$PORT\" read out.hex >&-");
  EXPECT_EQ(r.exitCode, kExitUsage) << r.err;
  EXPECT_TRUE(Contains(r.err, "Could not write to standard output")) << r.err;
  EXPECT_EQ(FileContents(dir_.File("out.hex")).size(), 4717u);
  const auto wire = unit.ReceivedBytes();
  EXPECT_FALSE(Contains(std::string(wire.begin(), wire.end()), "succesfull"))
      << "the result went to the unit";

  // A result that cannot be written is a failure, as in coreutils.
  r = shell("\"$CLI\" --port \"$PORT\" checksum > /dev/full");
  EXPECT_EQ(r.exitCode, kExitUsage);
  EXPECT_TRUE(Contains(r.err, "Could not write to standard output: No space left on device\n"))
      << r.err;
}

// "-" is standard output, as for most tools: the file alone goes there.
TEST_F(CliDeviceTest, ReadToStandardOutput) {
  sim::SimServer unit(Options(Chip::CY8C22213));
  unit.SetFlash(Pattern(32 * 64, 6));
  const ProcessResult r = RunOn(unit, {"read", "-"});
  EXPECT_EQ(r.exitCode, kExitOk) << r.err;
  EXPECT_EQ(r.out, FileContents(WriteImage("expected.hex", 32, 6)));
  EXPECT_TRUE(Contains(r.err, "Read succesfull\n")) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir_.File("-")));
}

// A file far larger than any HEX file is refused unread, with one message that says so, by
// every command that takes one; a file of just the limit is read as any other.
TEST_F(CliDeviceTest, AFileLargerThan16MiBIsRefusedAlikeByEveryCommand) {
  constexpr std::size_t kLimit = 16 << 20;
  const std::string image = FileContents(WriteImage("image.hex", 256, 4));
  const std::string at = dir_.File("at-the-limit.hex");
  const std::string over = dir_.File("over-the-limit.hex");
  std::ofstream(at, std::ios::binary) << image << std::string(kLimit - image.size(), '\n');
  std::ofstream(over, std::ios::binary) << image << std::string(kLimit + 1 - image.size(), '\n');
  const std::string says = "The file is larger than 16 MiB, which no HEX file is\n";

  sim::SimServer unit(Options(Chip::CY8C27243));
  for (const std::vector<std::string>& command :
       std::vector<std::vector<std::string>>{{"program", over},
                                             {"write", over},
                                             {"verify", over},
                                             {"secure", "--protection", "hex", "--from", over},
                                             {"info", over},
                                             {"job", "create", over, "--output", "j.qjob", "--chip", "CY8C27243"}}) {
    const ProcessResult r = RunOn(unit, command);
    SCOPED_TRACE(Describe(command, r));
    EXPECT_EQ(r.exitCode, kExitUsage);
    const std::size_t first = r.err.find(says);
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(r.err.find(says, first + 1), std::string::npos) << "said once";
    EXPECT_TRUE(unit.ReceivedBytes().empty());
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.File("j.qjob")));
  const ProcessResult info = RunOn(unit, {"info", at});
  EXPECT_EQ(info.exitCode, kExitOk) << info.err;
  EXPECT_TRUE(Contains(info.out, "Data records:     256 (CY8C27243)")) << info.out;
}

// "Read succesfull" speaks of the file: a file that is not saved, or not put out, is a failure
// with no word of success, whatever the chip did.
TEST_F(CliDeviceTest, ReadIsSuccessfulOnlyOnceTheFileIsKept) {
  sim::SimServer unit(Options(Chip::CY8C22213));
  const std::string file = dir_.File("out.hex");
  // Under AddressSanitizer a preloaded library comes before its runtime, which it then allows.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string asanOptions =
      std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0";
  struct Case {
    const char* what;
    std::string line;  // for bash
    std::string says;  // on stderr
    const char* fileAfter;  // what out.hex holds after
  };
  const std::string read = "\"$CLI\" --port \"$PORT\" read ";
  const Case cases[] = {
      {"the disk fills up", "trap '' XFSZ; ulimit -f 2; " + read + "\"$FILE\"",
       "Could not save " + file + ": File too large\n", "old contents"},
      {"the folder is not flushed", "LD_PRELOAD=\"$SHIM\" " + read + "\"$FILE\"",
       "Could not save " + file + ": Input/output error\n", nullptr},
      {"standard output is full", read + "- > /dev/full",
       "Could not write to standard output: No space left on device\n", "old contents"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(file, std::ios::binary) << "old contents";
    testing::ProcessOptions options;
    options.environment = {{"CLI", QUORVEL_CLI_PATH},
                           {"PORT", unit.DevicePath()},
                           {"FILE", file},
                           {"SHIM", QUORVEL_FAILING_FOLDER_SYNC_PATH},
                           {"ASAN_OPTIONS", asanOptions}};
    const ProcessResult r = testing::RunProcess("/bin/bash", {"-c", c.line}, options);
    EXPECT_EQ(r.exitCode, kExitUsage) << r.err;
    EXPECT_TRUE(Contains(r.err, c.says)) << r.err;
    EXPECT_FALSE(Contains(r.out + r.err, "succesfull")) << r.out << r.err;
    if (c.fileAfter) {
      EXPECT_EQ(FileContents(file), c.fileAfter);
    }
  }
}

TEST_F(CliDeviceTest, VersionShowsNoByteTheTerminalWouldObey) {
  sim::SimOptions options = Options(Chip::CY8C22213);
  options.deviceType = "Unit\x1b]0;owned\x07\x1b[2J\\\r";
  options.softwareVersion = std::string("\x9b", 1) + "1";
  sim::SimServer unit(options);
  // A pause no busy machine outlasts: the test is about the bytes shown, not the timing.
  const ProcessResult r = RunOn(unit, {"version", "--wait=500"});
  EXPECT_EQ(r.exitCode, kExitOk) << r.err;
  EXPECT_EQ(r.out, "Device type:      Unit\\x1b]0;owned\\x07\\x1b[2J\\x5c\n"
                   "Software version: \\x9b.1\n"
                   "Hardware version: 2.1\n");
}

// --verbose: what went over the wire, by command, once the command is done; the results on
// stdout are what they are without it.
TEST_F(CliDeviceTest, VerboseSumsUpTheExchangesByCommand) {
  const std::string image = WriteImage("image.hex", 32, 7);
  sim::SimServer unit(Options(Chip::CY8C22213));
  struct Row {
    const char* command;
    int count, sent, received, unanswered;
  };
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string totals;
    std::vector<Row> rows;  // in the order they were first sent
  };
  // Each write block's 64 bytes are part of its exchange, as the secure command's are; a read
  // block's answer is its echo, 64 bytes and the one more that ends the wait.
  const Case cases[] = {
      {{"-v", "write", image}, "Write succesfull\n", "34, 2115 bytes sent, 35 received, ",
       {{"identify", 1, 2, 2, 0}, {"write block", 32, 32 * 66, 32, 0}, {"reset", 1, 1, 1, 0}}},
      {{"--verbose", "verify", image}, "Verify succesfull\n", "34, 67 bytes sent, 2115 received, ",
       {{"identify", 1, 2, 2, 0}, {"read block", 32, 32 * 2, 32 * 66, 0}, {"reset", 1, 1, 1, 0}}},
      {{"-v", "secure", "--protection", "full"}, "Secure succesfull\n", "3, 68 bytes sent, 4 received, ",
       {{"identify", 1, 2, 2, 0}, {"secure", 1, 65, 1, 0}, {"reset", 1, 1, 1, 0}}},
  };
  for (const Case& c : cases) {
    const ProcessResult r = RunOn(unit, c.args);
    SCOPED_TRACE(Describe(c.args, r));
    ASSERT_EQ(r.exitCode, kExitOk);
    EXPECT_EQ(r.out, c.out);
    std::size_t after = r.err.find("Exchanges with " + unit.DevicePath() + ": " + c.totals);
    ASSERT_NE(after, std::string::npos);
    for (const Row& row : c.rows) {
      char expected[128];
      std::snprintf(expected, sizeof expected, "\n  %-24s %7d %9d %9d %9d ", row.command,
                    row.count, row.sent, row.received, row.unanswered);
      const std::size_t at = r.err.find(expected, after);
      EXPECT_NE(at, std::string::npos) << expected;
      if (at != std::string::npos) after = at;
    }
  }

  // A unit that does not answer: the exchange is counted, with no reply.
  sim::SimServer silent(Options(Chip::CY8C22213, {{'c', std::nullopt, FaultKind::NoReply, 0}}));
  const ProcessResult quiet = RunOn(silent, {"--verbose", "--quiet", "identify"});
  EXPECT_EQ(quiet.exitCode, kExitLinkFailure) << quiet.err;
  EXPECT_TRUE(Contains(quiet.err, "\n  identify                       1         2         0         1 "))
      << quiet.err;

  // Without it, not a word of it.
  EXPECT_FALSE(Contains(RunOn(unit, {"identify"}).err, "Exchanges"));
}

// A file's name holds whatever its maker put there: on the terminal it can neither set the
// title, nor clear the screen, nor start a line that passes for the program's own.
TEST_F(CliDeviceTest, FileNamesReachTheTerminalEscaped) {
  const std::string name = "x\x1b]0;owned\x07\x1b[2J\nProgram succesfull.hex";
  const std::string shown = "x\\x1b]0;owned\\x07\\x1b[2J\\x0aProgram succesfull.hex";
  const std::string image = WriteImage(name, 32, 3);
  ASSERT_EQ(::mkdir(dir_.File("empty").c_str(), 0700), 0);
  const std::string empty = dir_.File("empty/" + name);
  std::ofstream(empty, std::ios::binary) << std::string(200, '0');
  const std::string folder = dir_.Path().string() + "/";

  struct Case {
    std::vector<std::string> args;
    std::string says;  // on stdout or stderr
  };
  const Case cases[] = {
      {{"info", image}, "File:             " + shown + "\n"},
      {{"info", empty}, folder + "empty/" + shown + " holds no data records"},
      {{"program", image + ".missing"}, folder + shown + ".missing did not load"},
      {{"read", dir_.File("missing/" + name)}, "Could not save " + folder + "missing/" + shown + ": "},
      {{"info", image, name}, "not expected: " + shown + "\n"},
  };
  sim::SimServer unit(Options(Chip::CY8C22213));
  for (const Case& c : cases) {
    const ProcessResult r = RunOn(unit, c.args);
    SCOPED_TRACE(Describe(c.args, r));
    EXPECT_TRUE(Contains(r.out + r.err, c.says));
    for (const std::string* stream : {&r.out, &r.err}) {
      for (const char byte : *stream)
        EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte < 0x7f)) << static_cast<int>(byte);
      EXPECT_FALSE(Contains("\n" + *stream, "\nProgram succesfull"));
    }
  }
}

// Two errors of different kinds in one run: the first one shown decides the status, so a
// script learns what went wrong first, not what went wrong last.
TEST_F(CliDeviceTest, TheFirstErrorShownDecidesTheExitStatus) {
  const std::string bad = dir_.File("bad.hex");
  std::ofstream(bad) << ":40000000zz\r\n";
  sim::SimServer unit(Options(Chip::CY8C22213, {{'c', std::nullopt, FaultKind::NoReply, 0}}));
  const ProcessResult r = RunOn(unit, {"program", "--force", bad});
  EXPECT_EQ(r.exitCode, kExitUsage) << r.err;
  const std::size_t file = r.err.find("File Sructure Is Incorrect\n");
  const std::size_t link = r.err.find("Error communication\n");
  ASSERT_NE(file, std::string::npos) << r.err;
  ASSERT_NE(link, std::string::npos) << r.err;
  EXPECT_LT(file, link);
}

TEST_F(CliDeviceTest, NoChipInTheSocketIsAChipFailure) {
  sim::SimServer unit(Options(Chip::None));
  for (const char* command : {"erase", "checksum"}) {
    const ProcessResult r = RunOn(unit, {command});
    EXPECT_EQ(r.exitCode, kExitChipFailure) << Describe({command}, r);
    EXPECT_EQ(r.err, "Operation: " + std::string(command == std::string("erase") ? "Erase" : "Checksum") +
                         "\nCould not identify chip\nOperation: Idle\n");
  }
}

// An identify reply whose sum names no chip (what a wrong --baud gives) identifies nothing:
// every chip command refuses it with the bytes heard, and nothing is erased, written or read.
TEST_F(CliDeviceTest, AReplyThatNamesNoChipIsNotIdentified) {
  const std::string file = WriteImage("x.hex", 32, 3);
  const std::vector<std::vector<std::string>> commands = {
      {"identify"}, {"program", file},   {"read", "out.hex"},
      {"verify", file}, {"write", file}, {"erase"},
      {"checksum"}, {"secure", "--protection", "full"},
  };
  for (const auto& args : commands) {
    sim::SimServer unit(Options(Chip::CY8C27243, {{'c', std::nullopt, FaultKind::WrongReply, 0}}));
    const ProcessResult r = RunOn(unit, args);
    SCOPED_TRACE(Describe(args, r));
    EXPECT_EQ(r.exitCode, kExitChipFailure);
    EXPECT_TRUE(Contains(r.err, "Could not identify chip: the unit answered 0x02 0x03, which names no chip "
                                "Quorvel programs; check the speed (--baud)\n"));
    EXPECT_EQ(r.out, "");
    for (const auto& command : unit.ReceivedCommands())
      EXPECT_TRUE(command[0] == 'c' || command[0] == 'K') << "only identify and reset: " << command[0];
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.File("out.hex")));
}

TEST_F(CliDeviceTest, VerifyFailureSaysWhere) {
  const std::string file = WriteImage("x.hex", 32, 3);
  {
    sim::SimServer unit(Options(Chip::CY8C22213));
    auto flash = Pattern(32 * 64, 3);
    const std::uint8_t expected = flash[7 * 64 + 9];
    flash[7 * 64 + 9] ^= 0x21;
    unit.SetFlash(flash);
    const ProcessResult r = RunOn(unit, {"verify", file});
    EXPECT_EQ(r.exitCode, kExitChipFailure);
    char where[160];
    std::snprintf(where, sizeof where,
                  "Verify stopped at block 7, offset 9 (flash address 0x01c9): "
                  "expected 0x%02x, read 0x%02x\n",
                  expected, static_cast<std::uint8_t>(expected ^ 0x21));
    EXPECT_TRUE(Contains(r.err, "Verify fail\n")) << r.err;
    EXPECT_TRUE(Contains(r.err, where)) << r.err;
  }
  {
    sim::SimServer unit(Options(Chip::CY8C22213, {{'X', 5, FaultKind::WrongReply}}));
    unit.SetFlash(Pattern(32 * 64, 3));
    const ProcessResult r = RunOn(unit, {"verify", file});
    EXPECT_EQ(r.exitCode, kExitChipFailure);
    EXPECT_TRUE(Contains(r.err, "Verify fail\n"));
    EXPECT_TRUE(Contains(r.err, "Verify stopped at block 5: the unit answered for "
                                "block 6 instead\n"))
        << r.err;
  }
  {
    // Within Program too.
    sim::SimServer unit(Options(Chip::CY8C22213, {{'X', 2, FaultKind::WrongReply}}));
    const ProcessResult r = RunOn(unit, {"program", file});
    EXPECT_EQ(r.exitCode, kExitChipFailure);
    EXPECT_TRUE(Contains(r.err, "Verify fail\nVerify stopped at block 2:")) << r.err;
  }
}

// A FIFO or a device is no HEX file: refused at once, before the unit is touched, where
// reading it would wait for a writer or never end.
TEST_F(CliDeviceTest, AFifoOrADeviceIsNoHexFile) {
  const std::string fifo = dir_.File("fifo.hex");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  sim::SimServer unit(Options(Chip::CY8C22213));
  for (const std::string& file : {fifo, std::string("/dev/zero")}) {
    for (const char* command : {"info", "program", "verify"}) {
      const std::vector<std::string> args = {command, file};
      const ProcessResult r = RunOn(unit, args);
      SCOPED_TRACE(Describe(args, r));
      EXPECT_EQ(r.exitCode, kExitUsage);
      EXPECT_TRUE(Contains(r.err, "File Is Not Selected\n"));
    }
  }
  EXPECT_TRUE(unit.ReceivedCommands().empty());
}

// A file that cannot be saved is found before the chip is read: the unit hears nothing, where
// it would otherwise be read whole for a save that could only fail.
TEST_F(CliDeviceTest, ReadRefusesAFileItCouldNotSaveBeforeTheUnitIsTouched) {
  const std::string fifo = dir_.File("fifo.hex");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string file;
    std::string says;
  };
  const Case cases[] = {{dir_.File("missing/out.hex"), "No such file or directory"},
                        {fifo, "not a regular file"},
                        {"/dev/null", "not a regular file"},
                        {"", "No such file or directory"}};
  sim::SimServer unit(Options(Chip::CY8C27243));
  for (const Case& c : cases) {
    const std::vector<std::string> args = {"read", c.file};
    const ProcessResult r = RunOn(unit, args);
    SCOPED_TRACE(Describe(args, r));
    EXPECT_EQ(r.exitCode, kExitUsage);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(Contains(r.err, "Could not save " + c.file + ": " + c.says + "\n"));
    EXPECT_FALSE(Contains(r.err, "Operation: Read"));
  }
  EXPECT_TRUE(unit.ReceivedCommands().empty());
}

// A file that loads but would program nothing, or would end in "Checksum error" only after
// the chip was erased and written, is refused before the unit hears a byte.
TEST_F(CliDeviceTest, AFileUnfitToProgramIsRefusedBeforeTheUnitIsTouched) {
  const std::string zeros = dir_.File("zeros.hex");
  std::ofstream(zeros, std::ios::binary) << std::string(200, '0');
  // Our own file with its checksum record one off: the loader does not check that record.
  std::string text = FileContents(WriteImage("good.hex", 32, 4));
  const std::size_t record = text.find(":02000000", text.size() - 30);
  ASSERT_NE(record, std::string::npos);
  char& digit = text[record + 12];
  digit = digit == '0' ? '1' : '0';
  const std::string wrongSum = dir_.File("wrong-sum.hex");
  std::ofstream(wrongSum, std::ios::binary) << text;

  struct Case {
    std::string file;
    std::string says;
  };
  const Case cases[] = {{zeros, zeros + " holds no data records"},
                        {wrongSum, wrongSum + ": its checksum record says "}};
  for (const Case& c : cases) {
    sim::SimServer unit(Options(Chip::CY8C22213));
    for (const char* command : {"program", "write", "verify", "info"}) {
      const std::vector<std::string> args = {command, c.file};
      const ProcessResult r = RunOn(unit, args);
      SCOPED_TRACE(Describe(args, r));
      EXPECT_EQ(r.exitCode, kExitUsage);
      EXPECT_TRUE(Contains(r.err, c.says));
    }
    EXPECT_TRUE(unit.ReceivedCommands().empty());

    // Two units at once: neither is touched.
    sim::SimServer second(Options(Chip::CY8C22213));
    const std::vector<std::string> gang = {"--port", unit.DevicePath(), "--port",
                                           second.DevicePath(), "program", c.file};
    const ProcessResult r = Run(gang);
    EXPECT_EQ(r.exitCode, kExitUsage) << Describe(gang, r);
    EXPECT_TRUE(unit.ReceivedCommands().empty());
    EXPECT_TRUE(second.ReceivedCommands().empty());
  }

  // --force programs it all the same, as the desktop program would.
  sim::SimServer unit(Options(Chip::CY8C22213));
  const ProcessResult forced = RunOn(unit, {"program", "--force", zeros});
  EXPECT_EQ(forced.exitCode, kExitOk) << Describe({"program", "--force", zeros}, forced);
  EXPECT_EQ(forced.out, "Program succesfull\n");
  EXPECT_FALSE(unit.ReceivedCommands().empty());
}

TEST_F(CliDeviceTest, ProgramRefusesAFileThatDidNotLoadUnlessForced) {
  const std::string bad = dir_.File("bad.hex");
  std::ofstream(bad) << ":40000000zz\r\n";
  sim::SimServer unit(Options(Chip::CY8C22213));

  const ProcessResult refused = RunOn(unit, {"program", bad});
  EXPECT_EQ(refused.exitCode, kExitUsage);
  EXPECT_TRUE(Contains(refused.err, "File Sructure Is Incorrect\n")) << refused.err;
  EXPECT_TRUE(Contains(refused.err, "Nothing was programmed")) << refused.err;
  EXPECT_TRUE(unit.ReceivedCommands().empty());

  const ProcessResult missing = RunOn(unit, {"write", dir_.File("missing.hex")});
  EXPECT_EQ(missing.exitCode, kExitUsage);
  EXPECT_TRUE(Contains(missing.err, "File Is Not Selected\n")) << missing.err;
  EXPECT_TRUE(unit.ReceivedCommands().empty());

  // Forced, it programs the image as it stands, as the button does; the load's error still
  // decides the exit status.
  const ProcessResult forced = RunOn(unit, {"program", "--force", bad});
  EXPECT_EQ(forced.exitCode, kExitUsage);
  EXPECT_TRUE(Contains(forced.err, "Operation: Erase\n")) << forced.err;
  EXPECT_FALSE(unit.ReceivedCommands().empty());
}

TEST_F(CliDeviceTest, ProgramOptions) {
  std::array<std::uint8_t, 64> fileProtection{};
  for (int i = 0; i < 64; ++i) fileProtection[i] = static_cast<std::uint8_t>(i % 4 == 0 ? 0x40 : 0);
  const std::string file = WriteImage("x.hex", 64, 9, fileProtection);
  std::array<std::uint8_t, 64> full{};
  full.fill(0xFF);
  struct Case {
    std::vector<std::string> options;
    std::array<std::uint8_t, 64> protection;
    bool verifies;
  };
  const Case cases[] = {
      {{}, fileProtection, true},  // hex is the default
      {{"--protection", "full"}, full, true},
      {{"--protection", "FULL", "--no-verify"}, full, false},
      {{"--protection", "unprotected"}, {}, true},
  };
  for (const Case& c : cases) {
    sim::SimServer unit(Options(Chip::CY8C24223));
    std::vector<std::string> args{"program"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(file);
    const ProcessResult r = RunOn(unit, args);
    SCOPED_TRACE(Describe(args, r));
    EXPECT_EQ(r.exitCode, kExitOk);
    EXPECT_EQ(unit.Protection(), c.protection);
    EXPECT_EQ(Contains(r.err, "Operation: Verify\n"), c.verifies);
    const auto commands = unit.ReceivedCommands();
    const bool readBack = std::any_of(commands.begin(), commands.end(),
                                      [](const auto& command) { return command[0] == 'X'; });
    EXPECT_EQ(readBack, c.verifies);
  }
}

TEST_F(CliDeviceTest, SecureTakesALevelOrAFilesRecord) {
  std::array<std::uint8_t, 64> fromFile{};
  for (int i = 0; i < 64; ++i) fromFile[i] = static_cast<std::uint8_t>(i);
  const std::string file = WriteImage("p.hex", 32, 1, fromFile);
  std::array<std::uint8_t, 64> field{};
  field.fill(0xAA);

  {
    sim::SimServer unit(Options(Chip::CY8C22213));
    const ProcessResult r = RunOn(unit, {"secure", "--protection", "field"});
    EXPECT_EQ(r.exitCode, kExitOk) << r.err;
    EXPECT_EQ(r.out, "Secure succesfull\n");
    EXPECT_EQ(r.err, "Operation: Secure\nOperation: Secure 64/64\nOperation: Idle\n");
    EXPECT_EQ(unit.Protection(), field);
  }
  {
    sim::SimServer unit(Options(Chip::CY8C22213));
    const ProcessResult r = RunOn(unit, {"secure", "--protection", "hex", "--from", file});
    EXPECT_EQ(r.exitCode, kExitOk) << r.err;
    EXPECT_EQ(unit.Protection(), fromFile);
  }
  // What the command line gets wrong is refused before anything is sent.
  const std::vector<std::vector<std::string>> usage = {
      {"secure"},
      {"secure", "--protection", "medium"},
      {"secure", "--protection", "hex"},
      {"secure", "--protection", "full", "--from", file},
      {"program"},
  };
  for (const auto& args : usage) {
    sim::SimServer unit(Options(Chip::CY8C22213));
    const ProcessResult r = RunOn(unit, args);
    EXPECT_EQ(r.exitCode, kExitUsage) << Describe(args, r);
    EXPECT_TRUE(unit.ReceivedCommands().empty()) << Describe(args, r);
  }
}

TEST_F(CliDeviceTest, ChecksumEraseAndQuiet) {
  sim::SimServer unit(Options(Chip::CY8C22213));
  std::vector<std::uint8_t> flash(32 * 64, 0);
  std::fill(flash.begin(), flash.begin() + 26, 0xFF);
  flash[26] = 31;  // the sum is 0x1a05
  unit.SetFlash(flash);

  ProcessResult r = RunOn(unit, {"checksum"});
  EXPECT_EQ(r.exitCode, kExitOk);
  EXPECT_EQ(r.out, "Checksum = 1a05\n");
  EXPECT_EQ(r.err, "Operation: Checksum\nOperation: Idle\n");
  r = RunOn(unit, {"--quiet", "checksum"});
  EXPECT_EQ(r.out, "Checksum = 1a05\n");
  EXPECT_EQ(r.err, "");

  r = RunOn(unit, {"erase"});
  EXPECT_EQ(r.exitCode, kExitOk);
  EXPECT_EQ(r.out, "");  // no success message
  EXPECT_EQ(r.err, "Operation: Erase\nOperation: Idle\n");
  EXPECT_EQ(unit.Flash(), std::vector<std::uint8_t>(32 * 64, 0));

  r = RunOn(unit, {"-q", "program", WriteImage("x.hex", 32, 2)});
  EXPECT_EQ(r.exitCode, kExitOk);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace quorvel
