/*
 * Runs the CLI's ports command as a child process and checks which device each COM name resolves
 * to, and the reason printed beside it. A test first writes a port map or picks environment
 * variables, then starts the program, then splits its output into lines. Expectations go by line
 * index: COMn stands at index n-1, the map's path at 8 and the serial device heading at 9. Map and
 * program meet only through the fixture's temporary folder, so the map must be written before the
 * run.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim_server.h"
#include "subprocess.h"
#include "temp_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAdapter = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KZP1T-if00-port0";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// quorvel-cli ports, with a config home of the test's own.
class PortsCommandTest : public ::testing::Test {
 protected:
  // The folder is set last, so it replaces any XDG_CONFIG_HOME the caller passes and a run finds
  // only the map WriteMap put there.
  testing::ProcessResult Ports(std::map<std::string, std::string> environment = {}) {
    testing::ProcessOptions options;
    options.workingDirectory = home_.Path().string();
    environment["XDG_CONFIG_HOME"] = home_.Path().string();
    options.environment = std::move(environment);
    return testing::RunProcess(QUORVEL_CLI_PATH, {"ports"}, options);
  }
  void WriteMap(const std::string& text) {
    fs::create_directory(home_.Path() / "quorvel");
    // The mode is set explicitly because create_directory's result depends on the umask. The
    // stream below is a temporary, closed at the end of its statement, so the map is complete
    // before a program starts.
    fs::permissions(home_.Path() / "quorvel", fs::perms(0700));
    std::ofstream(home_.Path() / "quorvel" / "ports") << text;
  }

  testing::TempDir home_;
};

TEST_F(PortsCommandTest, ListsWhatEachComNameOpensAndWhy) {
  WriteMap("COM3=" + std::string(kAdapter) + "\n");
  const auto result = Ports({{"QUORVEL_COM5", "/dev/null"}});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto lines = Lines(result.out);
  // Guards the fixed indexes below, which go up to 9.
  ASSERT_GE(lines.size(), 10u) << result.out;

  const struct {
    int line;
    std::string starts;
    std::string why;
  } expected[] = {
      {0, "COM1  /dev/ttyS0", "(default"},
      {2, "COM3  " + std::string(kAdapter), "(port map, not present)"},
      {4, "COM5  /dev/null", "($QUORVEL_COM5)"},
      {7, "COM8  /dev/ttyS7", "(default"},
  };
  for (const auto& e : expected) {
    const std::string& line = lines[static_cast<std::size_t>(e.line)];
    // rfind with position 0 can match only at the start, so this is a prefix test that does not
    // scan the line.
    EXPECT_EQ(line.rfind(e.starts, 0), 0u) << line;
    EXPECT_NE(line.find(e.why), std::string::npos) << line;
  }
  EXPECT_EQ(lines[8], "Port map: " + (home_.Path() / "quorvel" / "ports").string());
  // Both headings pass, since the devices found depend on the machine running the test.
  EXPECT_TRUE(lines[9] == "Serial devices: none found" || lines[9] == "Serial devices:")
      << lines[9];
  EXPECT_EQ(result.err, "");
}

TEST_F(PortsCommandTest, AComNameOpensTheDeviceTheMapNamesForIt) {
  sim::SimServer unit;
  // Only this map entry ties COM3 to the simulated unit's pty; by default the name would open
  // /dev/ttyS2.
  WriteMap("COM3=" + unit.DevicePath() + "\n");
  testing::ProcessOptions options;
  options.workingDirectory = home_.Path().string();
  options.environment = {{"XDG_CONFIG_HOME", home_.Path().string()}};
  const auto result = testing::RunProcess(QUORVEL_CLI_PATH, {"--port", "COM3", "identify"}, options);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("CY8C27243"), std::string::npos) << result.out;
}

TEST_F(PortsCommandTest, WithoutAMapOrAdaptersEveryComNameOpensItsLegacyPort) {
  const auto result = Ports();
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto lines = Lines(result.out);
  ASSERT_GE(lines.size(), 10u) << result.out;
  // COM names count from 1, legacy ports and line indexes from 0: COM1 is /dev/ttyS0 at index 0,
  // COM8 is /dev/ttyS7 at index 7.
  for (int n = 1; n <= 8; ++n) {
    const std::string line = lines[static_cast<std::size_t>(n - 1)];
    EXPECT_EQ(line.rfind("COM" + std::to_string(n) + "  /dev/ttyS" + std::to_string(n - 1), 0),
              0u) << line;
  }
  EXPECT_NE(lines[8].find("(none made yet)"), std::string::npos) << lines[8];
  // A machine with no USB adapter lists no by-id name; its legacy UARTs may still be there.
  EXPECT_EQ(result.out.find("/dev/serial/by-id/"), std::string::npos) << result.out;
  EXPECT_FALSE(fs::exists(home_.Path() / "quorvel")) << "listing made the settings folder";
}

TEST_F(PortsCommandTest, AMapThatCannotBeTrustedIsNamedAndLeftOut) {
  testing::TempDir elsewhere;
  std::ofstream(elsewhere.File("ports")) << "COM3=/dev/ttyUSB0\n";
  // The map itself is well formed; what gets it refused is that its folder is reached through a
  // symbolic link. The listing still appears, with COM3 back on its default.
  fs::create_directory_symlink(elsewhere.Path(), home_.Path() / "quorvel");
  const auto result = Ports();
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.err.find("The port map is not used"), std::string::npos) << result.err;
  EXPECT_EQ(Lines(result.out)[2].rfind("COM3  /dev/ttyS2", 0), 0u) << result.out;

  // Removes the link, not its target. Left in place, it would lead WriteMap into the other folder.
  fs::remove(home_.Path() / "quorvel");
  WriteMap("COM3=/dev/ttyUSB0\nCOM9=/dev/ttyUSB1\n");
  const auto fixed = Ports();
  EXPECT_EQ(fixed.exitCode, 0);
  EXPECT_EQ(Lines(fixed.out)[2].rfind("COM3  /dev/ttyUSB0", 0), 0u) << fixed.out;
  EXPECT_NE(fixed.err.find("line 2: not COM1 to COM8"), std::string::npos) << fixed.err;
}

// The devices named by the environment and the port map reach the terminal escaped.
TEST_F(PortsCommandTest, NamesFromOutsideReachTheTerminalEscaped) {
  WriteMap("COM3=/dev/x\x1b]0;owned\x07\n");
  // The line feed tries to forge a COM6 row. Escaped as \x0a it stays within COM5's line, so index
  // 5 still holds the real COM6.
  const auto result = Ports({{"QUORVEL_COM5", "/dev/y\x1b[2J\nCOM6  /dev/fake"}});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto lines = Lines(result.out);
  ASSERT_GE(lines.size(), 8u) << result.out;
  EXPECT_EQ(lines[2].rfind("COM3  /dev/x\\x1b]0;owned\\x07 ", 0), 0u) << lines[2];
  EXPECT_EQ(lines[4].rfind("COM5  /dev/y\\x1b[2J\\x0aCOM6  /dev/fake  ", 0), 0u) << lines[4];
  EXPECT_EQ(lines[5].rfind("COM6  /dev/ttyS5", 0), 0u) << lines[5];
  for (const char byte : result.out + result.err)
    EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte < 0x7f)) << static_cast<int>(byte);
}

}  // namespace
}  // namespace quorvel
