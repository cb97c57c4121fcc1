/*
 * Runs the command-line program as a child process and checks its exit status, standard output and
 * standard error. Each test starts it through the fixture's Run, in a temporary directory that
 * also holds any conf.inf the test writes. The unit it talks to is simulated in one of three ways:
 * inside the program with --simulate, by a SimServer in the test process, or by a separate
 * simulator process that prints its device path. Where a test needs a COM name to lead to such a
 * device, it sets a QUORVEL_COM variable for the child.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/serial_link.h"
#include "sim_server.h"
#include "subprocess.h"
#include "temp_dir.h"

namespace quorvel {
namespace {

using testing::ProcessResult;
using testing::TempDir;

constexpr int kExitOk = 0;
// The unit answered but the chip could not be identified, as with an empty socket.
constexpr int kExitChipFailure = 1;
// Covers a malformed conf.inf too, when the port or the speed has to come from it.
constexpr int kExitUsage = 2;
// Covers a port that will not open as well as a unit that answers wrongly, late or not at all.
constexpr int kExitLinkFailure = 3;

// A version answer counts only if it comes within the pause. The window's 10 ms is plenty for
// a unit, not for a simulator thread on a busy machine, so tests that expect answers give it
// a pause no scheduling delay outlasts.
constexpr const char* kPatientWait = "--wait=500";

// Runs quorvel-cli in a working directory of its own, so conf.inf is only there when a test
// puts it there.
class CliTest : public ::testing::Test {
 protected:
  // Runs in the same test share the directory, so files left by one are there for the next. The
  // environment passed in is how a COM name is pointed at a test's device.
  ProcessResult Run(const std::vector<std::string>& args,
                    std::map<std::string, std::string> environment = {}) {
    testing::ProcessOptions options;
    options.workingDirectory = dir_.Path().string();
    options.environment = std::move(environment);
    ProcessResult result = testing::RunProcess(QUORVEL_CLI_PATH, args, options);
    // An EXPECT, since a fatal ASSERT cannot be used in a function that returns a value; the
    // caller's own checks still run after a hang.
    EXPECT_FALSE(result.timedOut) << "quorvel-cli hung: " << Describe(args, result);
    return result;
  }

  // Renders a run for failure messages. Arguments are joined by plain spaces without quoting, and
  // a caller that passes an empty list gets just the program's name.
  static std::string Describe(const std::vector<std::string>& args, const ProcessResult& r) {
    std::string line = "quorvel-cli";
    for (const auto& a : args) line += " " + a;
    return line + "\n  exit " + std::to_string(r.exitCode) + "\n  stdout: " + r.out +
           "\n  stderr: " + r.err;
  }

  // Binary mode keeps the bytes as given, which the offsets in the malformed-file test count on.
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // next Run.
  void WriteSettings(const std::string& bytes) {
    std::ofstream(dir_.File("conf.inf"), std::ios::binary) << bytes;
  }
  bool SettingsExist() const { return std::filesystem::exists(dir_.File("conf.inf")); }

  // The test framework builds a new fixture for each test, so no conf.inf or chip file carries
  // over from one test to another.
  TempDir dir_;
};

// --- The simulator inside quorvel-cli -------------------------------------------------------

TEST_F(CliTest, SimulatedIdentifyPrintsTheChipInTheSocket) {
  // A bare --simulate gives the CY8C27243 and works on either side of the command. A chip named in
  // lower case is accepted and printed in capitals, and --quiet does not hold back the answer
  // itself.
  const struct {
    std::vector<std::string> args;
    const char* chip;
  } cases[] = {
      {{"--simulate", "identify"}, "CY8C27243"},
      {{"identify", "--simulate"}, "CY8C27243"},
      {{"--simulate=CY8C22213", "identify"}, "CY8C22213"},
      {{"--simulate=CY8C24223", "identify"}, "CY8C24223"},
      {{"--simulate=CY8C26233", "identify"}, "CY8C26233"},
      {{"--simulate=cy8c27243", "identify"}, "CY8C27243"},
      {{"--quiet", "--simulate", "identify"}, "CY8C27243"},
  };
  for (const auto& c : cases) {
    const ProcessResult r = Run(c.args);
    EXPECT_EQ(r.exitCode, kExitOk) << Describe(c.args, r);
    EXPECT_EQ(r.out, std::string(c.chip) + "\n") << Describe(c.args, r);
    EXPECT_EQ(r.err, "") << Describe(c.args, r);
  }
}

TEST_F(CliTest, ASimulatedUnitNameKeepsItsOwnChip) {
  const std::string file = dir_.File("blink.hex");
  // Fatal on failure, because the checks below look for what this run leaves behind.
  ASSERT_EQ(Run({"--simulate=CY8C22213", "--port", "SIM42", "read", file}).exitCode, kExitOk);
  // The file's name carries both the unit's name and the chip's type.
  EXPECT_TRUE(std::filesystem::exists(dir_.File("quorvel/simulated-SIM42-CY8C22213.chip")));
  // The same unit spelled in lower case must be accepted as well.
  const ProcessResult r = Run({"--simulate=CY8C22213", "--port", "sim42", "identify"});
  EXPECT_EQ(r.exitCode, kExitOk) << Describe({}, r);
  EXPECT_EQ(r.out, "CY8C22213\n");
}

TEST_F(CliTest, SimulatePaceTakesTheLinesTime) {
  // 32 read blocks at 38400 bit/s: 2 bytes out and 66 back each, 10 bits a byte.
  const std::string file = dir_.File("blink.hex");
  // A steady clock, so that setting the system's time during the run cannot distort the
  // measurement.
  const auto start = std::chrono::steady_clock::now();
  const ProcessResult r =
      Run({"--simulate=CY8C22213", "--simulate-pace", "--baud", "38400", "read", file});
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.exitCode, kExitOk) << Describe({}, r);
  // 32 blocks of 68 bytes at 10 bits are 21,760 bits, which take 566,666 microseconds at 38400
  // bit/s. The LL matters, as the product before the division is 21,760,000,000 and overflows a
  // 32-bit int. Only the lower bound is checked, because a busy machine may take longer.
  EXPECT_GE(took, std::chrono::microseconds(32LL * 68 * 10 * 1'000'000 / 38400));
}

// An empty socket is a chip failure, not a link failure: the unit itself is there and answers.
TEST_F(CliTest, EmptySocketCannotBeIdentified) {
  const ProcessResult r = Run({"--simulate=none", "identify"});
  EXPECT_EQ(r.exitCode, kExitChipFailure);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Could not identify chip\n");
}

TEST_F(CliTest, SimulatedResetSucceedsSilently) {
  // The loop covers a socket with a chip and an empty one: a reset needs no chip to succeed.
  for (const char* chip : {"--simulate", "--simulate=none"}) {
    const ProcessResult r = Run({chip, "reset"});
    EXPECT_EQ(r.exitCode, kExitOk) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(CliTest, SimulatedVersionShowsTheThreeAnswersAsTheWindowDoes) {
  const ProcessResult r = Run({"--simulate", "version", kPatientWait});
  EXPECT_EQ(r.exitCode, kExitOk) << r.err;
  EXPECT_EQ(r.out,
            "Device type:      PSoC1 Programmer\n"
            "Software version: 1.2\n"
            "Hardware version: 2.1\n");
  EXPECT_EQ(r.err, "");
}

// What follows the "[    12.345 ms] " stamp of a trace line, or nothing when the stamp is
// not there.
std::optional<std::string> AfterTimestamp(const std::string& line) {
  // A cursor that moves through the stamp part by part. For "[    12.345 ms] sent 63 33" it stands
  // at 5 where the digits start, at 7 on the point and at 11 after the milliseconds; the text
  // returned starts at 16.
  std::size_t i = 0;
  if (line.size() < 2 || line[i++] != '[') return std::nullopt;
  while (i < line.size() && line[i] == ' ') ++i;
  // Remembers where the number starts, so that a stamp without a digit before its point is turned
  // down.
  const std::size_t digits = i;
  while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
  // The length check comes before the character is read and makes room for the point and three
  // digits, so the loop below can index without checks of its own.
  if (i == digits || i + 4 > line.size() || line[i++] != '.') return std::nullopt;
  for (int n = 0; n < 3; ++n, ++i)
    if (!std::isdigit(static_cast<unsigned char>(line[i]))) return std::nullopt;
  // A line that ends early simply compares unequal here, since i is at most the line's length.
  if (line.compare(i, 5, " ms] ") != 0) return std::nullopt;
  return line.substr(i + 5);
}

TEST_F(CliTest, TracePrintsEveryByteWithATimestamp) {
  sim::SimServer unit;
  unit.SetChip(sim::Chip::CY8C22213);
  // Goes through a device path rather than --simulate, so the bytes traced are those that cross a
  // port.
  const ProcessResult r = Run({"--port", unit.DevicePath(), "--trace", "identify"});
  EXPECT_EQ(r.exitCode, kExitOk);
  EXPECT_EQ(r.out, "CY8C22213\n");

  std::vector<std::string> transfers;
  std::istringstream lines(r.err);
  for (std::string line; std::getline(lines, line);) {
    const auto transfer = AfterTimestamp(line);
    // Fatal, because the next line dereferences the result.
    ASSERT_TRUE(transfer) << "not a trace line: " << line;
    transfers.push_back(*transfer);
  }
  // Identify "c" "3" and its two bytes adding up to 16, then reset "K" and its "o".
  ASSERT_EQ(transfers.size(), 4u) << r.err;
  EXPECT_EQ(transfers[0], "sent 63 33");
  // "recv " and two bytes in hex with a space between make 10 characters. The check is fatal
  // because the conversions below read at fixed places.
  ASSERT_EQ(transfers[1].size(), 10u) << transfers[1];
  EXPECT_EQ(transfers[1].substr(0, 5), "recv ");
  // For example "recv 07 09" gives 7 from position 5 and 9 from position 8, which add up to 16.
  // Only the sum is checked, so the unit may split it as it likes.
  const int first = std::stoi(transfers[1].substr(5, 2), nullptr, 16);
  const int second = std::stoi(transfers[1].substr(8, 2), nullptr, 16);
  EXPECT_EQ(first + second, 16) << transfers[1];
  EXPECT_EQ(transfers[2], "sent 4b");
  EXPECT_EQ(transfers[3], "recv 6f");
}

// --- Usage ----------------------------------------------------------------------------------

TEST_F(CliTest, BadCommandLinesAreUsageErrors) {
  // The text in `says` need only occur somewhere in the error output; where it ends in a newline,
  // the message must also end its line there.
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--port", "COM9", "identify"}, "COM9 is not a port"},
      {{"--port", "COM0", "identify"}, "COM0 is not a port"},
      {{"--port", "COM10", "identify"}, "COM10 is not a port"},
      {{"--port", "ttyUSB0", "identify"}, "ttyUSB0 is not a port"},
      {{"--baud", "9600", "identify"}, "--baud must be 38400, 57600 or 115200, not 9600\n"},
      {{"--simulate", "version", "--wait=0"}, "--wait must be from 1 to 60000, not 0\n"},
      {{"--simulate", "version", "--wait=1e3"}, "--wait must be a whole number, from 1 to 60000, not 1e3\n"},
      {{"--simulate=CY8C29466", "identify"}, "CY8C29466 is not a chip"},
      {{"--bogus", "identify"}, "--bogus"},
      {{"identify", "extra"}, "extra"},
      // A bare --simulate takes no word after it: that is the command, mistyped or not.
      {{"--simulate", "progam", "x.hex"}, "progam is not a command: did you mean program?\n"},
      {{"--simulate", "identfy"}, "identfy is not a command: did you mean identify?\n"},
      {{"chekcsum"}, "chekcsum is not a command: did you mean checksum?\n"},
      {{"frobnicate"}, "frobnicate is not a command: identify, reset, version, program,"},
      {{"--simulate", "CY8C26233", "identify"}, "a chip is given as --simulate=CY8C26233\n"},
      {{}, "A command is required: identify, reset, version"},
      {{"--port", "COM1", "--port", "COM2", "identify"}, "Give one --port"},
      {{"--simulate", "--port", "/dev/ttyUSB0", "identify"}, "--simulate"},
      {{"--port", "SIM1", "identify"}, "SIM1 names a simulated unit: it needs --simulate"},
      {{"--simulate", "--port", "SIM0", "identify"}, "SIM0 is not a port"},
      {{"--simulate", "--port", "SIM10000", "identify"}, "SIM10000 is not a port"},
      {{"--simulate-pace", "identify"}, "--simulate"},
      // A command's name as an option's value is that value, whatever command follows.
      {{"--port", "read", "identify"}, "read is not a port"},
      {{"--simulate", "--port", "verify", "identify"}, "verify is not a port"},
      {{"identify", "reset"}, "The following argument was not expected: reset\n"},
  };
  for (const auto& c : cases) {
    const ProcessResult r = Run(c.args);
    EXPECT_EQ(r.exitCode, kExitUsage) << Describe(c.args, r);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << Describe(c.args, r);
    // A refused command line leaves standard output empty, so a script that reads it gets no half
    // answer.
    EXPECT_EQ(r.out, "") << Describe(c.args, r);
  }
}

TEST_F(CliTest, HelpListsTheCommandsAndTheExitStatus) {
  const ProcessResult r = Run({"--help"});
  EXPECT_EQ(r.exitCode, kExitOk);
  for (const char* text : {"identify", "reset", "version", "--port", "--baud", "--simulate",
                           "--trace", "--quiet", "Exit status:", "conf.inf"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text;
}

// Each command's help is its own, wherever the options stand.
TEST_F(CliTest, ACommandsHelpListsItsOwnOptions) {
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"identify", "--help"}, "Usage: quorvel-cli identify [OPTIONS]"},
      {{"--baud", "38400", "read", "--help"}, "Usage: quorvel-cli read [OPTIONS] FILE"},
      {{"--help", "verify"}, "Usage: quorvel-cli verify [OPTIONS] FILE"},
  };
  // The third case puts --help before the command and must still give that command's help, not the
  // general one.
  for (const auto& c : cases) {
    const ProcessResult r = Run(c.args);
    EXPECT_EQ(r.exitCode, kExitOk) << Describe(c.args, r);
    EXPECT_NE(r.out.find(c.says), std::string::npos) << Describe(c.args, r);
  }
}

TEST_F(CliTest, VersionOptionPrintsTheProgramVersion) {
  // The long and the short spelling must print the same line.
  for (const char* flag : {"--version", "-V"}) {
    const ProcessResult r = Run({flag});
    EXPECT_EQ(r.exitCode, kExitOk);
    EXPECT_EQ(r.out, "quorvel-cli 1.0\n");
  }
}

// --- Ports that will not open ---------------------------------------------------------------

TEST_F(CliTest, MissingPortSaysPortIsOpenWithTheReasonAndAHint) {
  // A name inside the test's own directory, which does not exist on whatever machine runs this.
  const std::string missing = dir_.File("ttyS7");
  const ProcessResult r = Run({"--port", missing, "identify"});
  EXPECT_EQ(r.exitCode, kExitLinkFailure);
  EXPECT_EQ(r.out, "");
  // Searching backwards from position 0 can match only at the start, so this asks that the error
  // output begin with the text; what follows the hint's first words is left open.
  EXPECT_EQ(r.err.rfind("Port is open\n" + missing + ": No such file or directory. No such device", 0), 0u)
      << r.err;
}

TEST_F(CliTest, MissingTtyS7SaysPortIsOpen) {
  // On a machine that has the device, opening it might succeed or fail for another reason.
  if (std::filesystem::exists("/dev/ttyS7")) GTEST_SKIP() << "this machine has /dev/ttyS7";
  const ProcessResult r = Run({"--port", "/dev/ttyS7", "identify"});
  EXPECT_EQ(r.exitCode, kExitLinkFailure);
  EXPECT_NE(r.err.find("Port is open\n/dev/ttyS7: No such file or directory. "), std::string::npos)
      << r.err;
}

TEST_F(CliTest, ComNameOpensTheDeviceItsVariableNames) {
  const std::string missing = dir_.File("no-unit-here");
  // The device need not exist: the error names both COM8 and the path behind it, which shows that
  // the variable was followed.
  const ProcessResult r = Run({"--port", "COM8", "identify"}, {{"QUORVEL_COM8", missing}});
  EXPECT_EQ(r.exitCode, kExitLinkFailure);
  EXPECT_NE(r.err.find("Port is open\nCOM8 (" + missing + "): "), std::string::npos) << r.err;
}

TEST_F(CliTest, PortHeldByAnotherProgramIsBusy) {
  sim::SimServer unit;
  SerialLink holder;
  // The test holds the port itself before the program starts; without that the run would simply
  // succeed, so a failure here is fatal.
  ASSERT_EQ(holder.Open(unit.DevicePath(), 57600), 0);
  const ProcessResult r = Run({"--port", unit.DevicePath(), "identify"});
  EXPECT_EQ(r.exitCode, kExitLinkFailure);
  EXPECT_NE(r.err.find("Port is open\n" + unit.DevicePath() + " is busy: another program holds the port"),
            std::string::npos)
      << r.err;
  // The refusal must come before anything is sent, so that the program holding the port is not
  // disturbed.
  EXPECT_TRUE(unit.ReceivedBytes().empty());
}

TEST_F(CliTest, PortWithoutPermissionPointsAtItsGroup) {
  if (::geteuid() == 0) GTEST_SKIP() << "root opens any device";
  sim::SimServer unit;
  // Takes away every permission, the owner's included, so the open fails although the test created
  // the device.
  ASSERT_EQ(::chmod(unit.DevicePath().c_str(), 0), 0);
  const ProcessResult r = Run({"--port", unit.DevicePath(), "identify"});
  EXPECT_EQ(r.exitCode, kExitLinkFailure);
  EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
}

// Whoever runs it: a file is no serial device, and the user's groups have nothing to do with it.
TEST_F(CliTest, APathThatIsNoSerialDeviceIsRefusedAsSuch) {
  // A character device, a regular file and a directory: paths that exist, so the refusal must rest
  // on what they are and not on a failed lookup.
  for (const std::string path : {"/dev/null", "/etc/passwd", "/tmp"}) {
    const ProcessResult r = Run({"--port", path, "identify"});
    EXPECT_EQ(r.exitCode, kExitLinkFailure) << path;
    EXPECT_EQ(r.err, "Port is open\n" + path +
                         " is not a serial device: give the port the programmer unit is on.\n")
        << path;
  }
}

// --- conf.inf -------------------------------------------------------------------------------

TEST_F(CliTest, WithoutConfInfCom1At57600IsUsedAndNoFileAppears) {
  sim::SimServer unit;
  // The variable leads COM1 to the simulated unit, so an answer shows that COM1 was the port
  // chosen.
  const ProcessResult r = Run({"identify"}, {{"QUORVEL_COM1", unit.DevicePath()}});
  EXPECT_EQ(r.exitCode, kExitOk) << r.err;
  EXPECT_EQ(r.out, "CY8C27243\n");
  EXPECT_EQ(unit.CurrentBaud(), 57600);
  // Falling back to the defaults must not write them out as a new file.
  EXPECT_FALSE(SettingsExist());
}

TEST_F(CliTest, ConfInfChoosesThePortAndTheSpeed) {
  // The first digit counts the ports from 0 and the second the speeds from 0: "2\n2\n3\n" gives
  // COM3 and 115200, "7\n0\n0\n" COM8 and 38400. So 8 is one past the last port and 3 one past the
  // last speed.
  const struct {
    const char* settings;
    const char* port;
    int baud;
  } cases[] = {
      {"2\n2\n3\n", "QUORVEL_COM3", 115200},
      {"7\n0\n0\n", "QUORVEL_COM8", 38400},
      {"0\n1\n3\n", "QUORVEL_COM1", 57600},
      // Digits that name no list item leave it unselected: COM1, 57600 bit/s.
      {"8\n3\n3\n", "QUORVEL_COM1", 57600},
      {"9\n9\n9\n", "QUORVEL_COM1", 57600},
  };
  for (const auto& c : cases) {
    // A new unit for each case, so the speed read below was set by this run and not by the one
    // before.
    sim::SimServer unit;
    // Not the chip a unit has by default, so the name printed shows that this unit answered.
    unit.SetChip(sim::Chip::CY8C24223);
    WriteSettings(c.settings);
    const ProcessResult r = Run({"identify"}, {{c.port, unit.DevicePath()}});
    EXPECT_EQ(r.exitCode, kExitOk) << c.settings << r.err;
    EXPECT_EQ(r.out, "CY8C24223\n") << c.settings;
    EXPECT_EQ(unit.CurrentBaud(), c.baud) << c.settings;
  }
}

TEST_F(CliTest, CommandLineOverridesConfInfAndLeavesItAlone) {
  sim::SimServer unit;
  const std::string settings = "0\n1\n3\n";
  WriteSettings(settings);
  // The file asks for COM1 at 57600 and the options for COM5 at 115200. Only COM5 has a device
  // behind it here, so both options must win for the checks to pass.
  const ProcessResult r =
      Run({"--port", "COM5", "--baud", "115200", "identify"}, {{"QUORVEL_COM5", unit.DevicePath()}});
  EXPECT_EQ(r.exitCode, kExitOk) << r.err;
  EXPECT_EQ(unit.CurrentBaud(), 115200);

  std::ifstream file(dir_.File("conf.inf"), std::ios::binary);
  const std::string after((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Compared byte for byte: options given for one run must not be saved as settings.
  EXPECT_EQ(after, settings);
}

TEST_F(CliTest, MalformedConfInfIsReportedWithItsOffset) {
  // Offsets count bytes from 0, newlines included: in "0\n?\n3\n" the question mark is at 2, and
  // "0\n" has bytes 0 and 1, so the first one lacking is 2.
  const struct {
    const char* settings;
    const char* says;
  } cases[] = {
      {"x\n1\n3\n", "conf.inf: offset 0: 'x' (0x78) is not a digit"},
      {"0\n?\n3\n", "conf.inf: offset 2: '?' (0x3f) is not a digit"},
      {"0\n", "conf.inf: offset 2: the file ends before this byte"},
      {"", "conf.inf: offset 0: the file ends before this byte"},
  };
  for (const auto& c : cases) {
    sim::SimServer unit;
    WriteSettings(c.settings);
    // Where it decides the port or the speed, the file must be right.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"identify"},
          std::vector<std::string>{"--port", "COM1", "identify"},
          std::vector<std::string>{"--baud", "57600", "identify"}}) {
      // A working unit stands behind COM1, so the failure can come only from the file. Giving just
      // the port or just the speed leaves the other to the file, which is why these runs fail too.
      const ProcessResult r = Run(args, {{"QUORVEL_COM1", unit.DevicePath()}});
      EXPECT_EQ(r.exitCode, kExitUsage) << Describe(args, r);
      EXPECT_EQ(r.err, std::string(c.says) + "\n") << Describe(args, r);
      EXPECT_EQ(r.out, "");
    }
    // The file is judged before the port is used, so none of the three runs sends a byte.
    EXPECT_TRUE(unit.ReceivedBytes().empty());

    // Where the command line says all the file could, it stops nothing.
    const std::vector<std::string> both = {"--port", "COM1", "--baud", "57600", "identify"};
    ProcessResult r = Run(both, {{"QUORVEL_COM1", unit.DevicePath()}});
    EXPECT_EQ(r.exitCode, kExitOk) << Describe(both, r);
    EXPECT_EQ(r.out, "CY8C27243\n") << Describe(both, r);
    const std::vector<std::string> simulated = {"--simulate", "identify"};
    // The simulator needs neither port nor speed from the file, so the run succeeds and the fault
    // in the file becomes a notice on standard error.
    r = Run(simulated);
    EXPECT_EQ(r.exitCode, kExitOk) << Describe(simulated, r);
    EXPECT_EQ(r.out, "CY8C27243\n") << Describe(simulated, r);
    EXPECT_EQ(r.err, "conf.inf is left out: " + std::string(c.says) + "\n");
  }
}

// --- A unit that misbehaves -----------------------------------------------------------------

TEST_F(CliTest, UnansweredOrWrongAnswersAreCommunicationErrors) {
  using sim::FaultKind;
  // The letter is the command byte the fault strikes. Identify sends 'c' and then 'K', so it is
  // tried with faults on either one, while reset sends only 'K'.
  const struct {
    const char* command;
    char letter;
    FaultKind kind;
  } cases[] = {
      {"identify", 'c', FaultKind::NoReply},
      {"identify", 'c', FaultKind::LateReply},
      {"identify", 'c', FaultKind::Disconnect},
      {"identify", 'K', FaultKind::NoReply},
      {"identify", 'K', FaultKind::WrongReply},
      {"identify", 'K', FaultKind::Garbage},
      {"identify", 'K', FaultKind::LateReply},
      {"reset", 'K', FaultKind::NoReply},
      {"reset", 'K', FaultKind::WrongReply},
      {"reset", 'K', FaultKind::Garbage},
      {"reset", 'K', FaultKind::LateReply},
      {"reset", 'K', FaultKind::Disconnect},
  };
  for (const auto& c : cases) {
    sim::SimOptions options;
    options.faults = {sim::Fault{c.letter, std::nullopt, c.kind}};
    sim::SimServer unit(options);
    const ProcessResult r = Run({"--port", unit.DevicePath(), c.command});
    // The fault's kind is shown as its number in the enum, enough to tell which case failed.
    const std::string what = std::string(c.command) + " with fault " + c.letter + " " +
                             std::to_string(static_cast<int>(c.kind));
    EXPECT_EQ(r.exitCode, kExitLinkFailure) << what << "\n" << r.err;
    EXPECT_EQ(r.err, "Error communication\n") << what;
    // Holds for the faults on 'K' too, where identify already has the chip's answer: the name is
    // printed only once the reset has succeeded as well.
    EXPECT_EQ(r.out, "") << what;
  }
}

TEST_F(CliTest, VersionShowsNoneForEveryUnansweredQuery) {
  // One query without an answer is enough for the link failure status, yet the answers that did
  // come are still printed. A version reply of "12" is shown as "1.2".
  const struct {
    const char* deviceType;
    const char* software;
    const char* hardware;
    const char* shows;
  } cases[] = {
      {"", "12", "21",
       "Device type:      None\nSoftware version: 1.2\nHardware version: 2.1\n"},
      {"PSoC1 Programmer\r", "", "",
       "Device type:      PSoC1 Programmer\nSoftware version: None\nHardware version: None\n"},
      {"", "", "", "Device type:      None\nSoftware version: None\nHardware version: None\n"},
  };
  for (const auto& c : cases) {
    sim::SimOptions options;
    options.deviceType = c.deviceType;
    options.softwareVersion = c.software;
    options.hardwareVersion = c.hardware;
    sim::SimServer unit(options);
    const ProcessResult r = Run({"--port", unit.DevicePath(), "version", kPatientWait});
    EXPECT_EQ(r.exitCode, kExitLinkFailure) << r.err;
    EXPECT_EQ(r.out, c.shows);
    EXPECT_EQ(r.err, "Error communication\n");
  }
}

TEST_F(CliTest, VersionCaptionsFollowTheWindowsRules) {
  // These odd replies still count as answers, so the status stays 0. A device type is cut at its
  // CR, "Unit\r" giving "Unit", and a version gets its point after the first character, so "7"
  // becomes "7.".
  const struct {
    std::string deviceType;
    const char* software;
    std::string shows;
  } cases[] = {
      // A reply that starts with CR is the caption's single blank: nothing after the label.
      {"\rrest", "12", "Device type:      \nSoftware version: 1.2\n"},
      // Without a CR, at most 40 characters.
      {std::string(50, 'A'), "12",
       "Device type:      " + std::string(40, 'A') + "\nSoftware version: 1.2\n"},
      // A one-byte version shows only what came.
      {"Unit\r", "7", "Device type:      Unit\nSoftware version: 7.\n"},
  };
  for (const auto& c : cases) {
    sim::SimOptions options;
    options.deviceType = c.deviceType;
    options.softwareVersion = c.software;
    sim::SimServer unit(options);
    const ProcessResult r = Run({"--port", unit.DevicePath(), "version", kPatientWait});
    EXPECT_EQ(r.exitCode, kExitOk) << r.err;
    // The hardware version is left at the simulator's default, which is why its line is the same
    // in each case.
    EXPECT_EQ(r.out, c.shows + "Hardware version: 2.1\n");
  }
}

TEST_F(CliTest, VersionWaitsAsLongAsAskedForTheAnswers) {
  // Late enough that no answer lands in the default pauses even when the machine is busy, soon
  // enough for the long wait.
  sim::SimOptions options;
  // 400,000 microseconds are 0.4 s, which leaves the 2000 ms wait below 1.6 s to spare.
  options.replyLatencyMicros = 400'000;
  sim::SimServer unit(options);
  const ProcessResult quick = Run({"--port", unit.DevicePath(), "version"});
  EXPECT_EQ(quick.exitCode, kExitLinkFailure) << quick.err;
  EXPECT_EQ(quick.out, "Device type:      None\nSoftware version: None\nHardware version: None\n");
  const ProcessResult patient = Run({"--port", unit.DevicePath(), "version", "--wait=2000"});
  EXPECT_EQ(patient.exitCode, kExitOk) << patient.err;
  EXPECT_EQ(patient.out,
            "Device type:      PSoC1 Programmer\nSoftware version: 1.2\nHardware version: 2.1\n");
  // Zero is below the smallest wait allowed, so this is a usage error rather than a link failure.
  EXPECT_EQ(Run({"version", "--wait=0"}).exitCode, kExitUsage);
}

// --- quorvel-sim in a process of its own ----------------------------------------------------

TEST_F(CliTest, DrivesAQuorvelSimProcessThroughItsPty) {
  // Repeats a few of the cases above with the unit in a process of its own, so that the two
  // programs share nothing but the terminal device between them.
  const struct {
    std::vector<std::string> simArgs;
    std::vector<std::string> cliArgs;
    int exitCode;
    const char* out;
    const char* err;
  } cases[] = {
      {{}, {"identify"}, kExitOk, "CY8C27243\n", ""},
      {{"--chip", "CY8C26233"}, {"--baud", "38400", "identify"}, kExitOk, "CY8C26233\n", ""},
      {{"--chip", "none"}, {"identify"}, kExitChipFailure, "", "Could not identify chip\n"},
      {{}, {"reset"}, kExitOk, "", ""},
      {{}, {"version", kPatientWait}, kExitOk,
       "Device type:      PSoC1 Programmer\nSoftware version: 1.2\nHardware version: 2.1\n", ""},
  };
  for (const auto& c : cases) {
    // Declared inside the loop, so each case talks to a simulator started with its own arguments.
    testing::BackgroundProcess unit(QUORVEL_SIM_PATH, c.simArgs);
    // The simulator's first line of output is the path to open. Waiting for it also makes sure the
    // device is there before the program starts.
    const std::string pty = unit.ReadLine();
    ASSERT_FALSE(pty.empty()) << "quorvel-sim printed no path";
    std::vector<std::string> args = {"--port", pty};
    // The port goes first and the case's own options and command after it, as options may stand
    // before the command.
    args.insert(args.end(), c.cliArgs.begin(), c.cliArgs.end());
    const ProcessResult r = Run(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << Describe(args, r);
    EXPECT_EQ(r.out, c.out) << Describe(args, r);
    EXPECT_EQ(r.err, c.err) << Describe(args, r);
  }
}

}  // namespace
}  // namespace quorvel
