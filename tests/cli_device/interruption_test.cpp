// Ctrl-C, SIGTERM and SIGHUP during a run: it stops at the next exchange boundary, sends the
// reset that ends every command, releases the port, says where it stopped and exits 128 + the
// signal. And a run killed outright leaves the port usable by the next user.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "hexfile/flash_image.h"
#include "hexfile/hex_writer.h"
#include "link/serial_link.h"
#include "sim_server.h"
#include "subprocess.h"
#include "temp_dir.h"
#include "text_files.h"

namespace quorvel {
namespace {

using quorvel::testing::Contains;
using quorvel::testing::FileContents;

using Clock = std::chrono::steady_clock;
using Command = std::vector<std::uint8_t>;

// A unit that takes the line's real time, so that a run lasts long enough to be stopped.
sim::SimOptions Paced() {
  sim::SimOptions options;
  options.pace = true;
  return options;
}

std::string WriteImage(const testing::TempDir& dir) {
  ImageState image;
  for (std::size_t i = 0; i < image.FlashImage.size(); ++i)
    image.FlashImage[i] = static_cast<std::uint8_t>(i * 7 + 1);
  const std::string path = dir.File("image.hex");
  std::ofstream(path, std::ios::binary) << BuildHexFile(image, 256, [](int) { return 0; });
  return path;
}

int Writes(const std::vector<Command>& commands) {
  int writes = 0;
  for (const Command& c : commands) writes += c[0] == 'x' ? 1 : 0;
  return writes;
}

// Waits until `unit` has taken `writes` write-block commands.
bool AwaitWrites(const sim::SimServer& unit, int writes) {
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (Writes(unit.ReceivedCommands()) < writes) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// quorvel-cli with both its streams in `log`, read once it has ended.
// Each signal that stops a command, and the exit status it ends with: 128 + its number.
constexpr struct {
  int signal;
  int status;
} kStopSignals[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};

std::vector<std::string> Cli(const std::string& log, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"-c", "exec \"$0\" \"$@\" >'" + log + "' 2>&1",
                                  QUORVEL_CLI_PATH};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

TEST(Interruption, ASignalStopsTheRunAtTheNextExchangeAndTheResetStillGoesOut) {
  testing::TempDir dir;
  const std::string image = WriteImage(dir);
  for (const auto& c : kStopSignals) {
    SCOPED_TRACE(c.signal);
    sim::SimServer unit(Paced());
    const std::string log = dir.File("run.txt");
    testing::BackgroundProcess run(
        "/bin/sh", Cli(log, {"--port", unit.DevicePath(), "--baud", "38400", "program", image}));
    ASSERT_TRUE(AwaitWrites(unit, 20));
    run.Signal(c.signal);
    const int status = run.Wait();
    const std::string output = FileContents(log);
    EXPECT_EQ(status, c.status) << output;

    const std::vector<Command> commands = unit.ReceivedCommands();
    ASSERT_FALSE(commands.empty());
    // The write in flight ended; nothing else began, and the reset closed the operation.
    EXPECT_EQ(commands.back(), Command{'K'});
    const int written = Writes(commands);
    EXPECT_EQ(commands.size(), static_cast<std::size_t>(written) + 3u);  // identify, erase, K
    EXPECT_TRUE(Contains(output, "Interrupted before write block " + std::to_string(written + 1) +
                                     " of 256\n"))
        << output;
    EXPECT_FALSE(Contains(output, "Error communication")) << output;
    EXPECT_FALSE(Contains(output, "Operation: Verify")) << output;

    // The port is free again.
    SerialLink link;
    EXPECT_EQ(link.Open(unit.DevicePath(), 38400), 0);
  }
}

int Reads(const std::vector<Command>& commands) {
  int reads = 0;
  for (const Command& c : commands) reads += c[0] == 'X' ? 1 : 0;
  return reads;
}

// The commands that talk to one unit without a run stop as a run does, by each signal.
TEST(Interruption, AOneUnitCommandStopsAtTheNextExchangeAndResets) {
  testing::TempDir dir;
  for (const auto& c : kStopSignals) {
    SCOPED_TRACE(c.signal);
    sim::SimServer unit(Paced());
    const std::string log = dir.File("run.txt");
    testing::BackgroundProcess run(
        "/bin/sh", Cli(log, {"--port", unit.DevicePath(), "--baud", "38400", "read", dir.File("read.hex")}));
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Reads(unit.ReceivedCommands()) < 20 && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    run.Signal(c.signal);
    const int status = run.Wait();
    const std::string output = FileContents(log);
    EXPECT_EQ(status, c.status) << output;

    const std::vector<Command> commands = unit.ReceivedCommands();
    ASSERT_FALSE(commands.empty());
    // The read in flight ended; nothing else began, and the reset closed the operation.
    EXPECT_EQ(commands.back(), Command{'K'});
    const int read = Reads(commands);
    EXPECT_GE(read, 20);
    EXPECT_LT(read, 256);
    EXPECT_EQ(commands.size(), static_cast<std::size_t>(read) + 2u);  // identify, K
    EXPECT_TRUE(Contains(output, "Interrupted before read block " + std::to_string(read + 1) +
                                     " of 256\n"))
        << output;
    EXPECT_FALSE(Contains(output, "Error communication")) << output;

    SerialLink link;
    EXPECT_EQ(link.Open(unit.DevicePath(), 38400), 0);
  }
}

TEST(Interruption, EveryUnitOfAGangStopsAndIsReset) {
  testing::TempDir dir;
  const std::string image = WriteImage(dir);
  sim::SimServer first(Paced()), second(Paced());
  const std::string log = dir.File("run.txt");
  testing::BackgroundProcess run(
      "/bin/sh", Cli(log, {"--port", first.DevicePath(), "--port", second.DevicePath(), "--baud",
                           "38400", "program", image}));
  ASSERT_TRUE(AwaitWrites(first, 20));
  ASSERT_TRUE(AwaitWrites(second, 20));
  run.Signal(SIGINT);
  const int status = run.Wait();
  const std::string output = FileContents(log);
  EXPECT_EQ(status, 130) << output;
  for (const sim::SimServer* unit : {&first, &second}) {
    const std::vector<Command> commands = unit->ReceivedCommands();
    EXPECT_EQ(commands.back(), Command{'K'});
    EXPECT_EQ(commands.size(), static_cast<std::size_t>(Writes(commands)) + 3u);
  }
  EXPECT_TRUE(Contains(output, "Interrupted: 2 of 2 units stopped")) << output;
  EXPECT_TRUE(Contains(output, "Interrupted before write block")) << output;
}

// The kernel drops a killed program's lock, but a pseudo-terminal outlives it in its master:
// nothing that would shut out the next user may stay on it.
TEST(Interruption, ARunKilledOutrightLeavesThePortToTheNextUser) {
  testing::TempDir dir;
  const std::string image = WriteImage(dir);
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  sim::SimServer unit(Paced());
  const bool asRoot = ::geteuid() == 0;
  // Root passes every exclusion; the next user must be someone else.
  std::vector<std::string> prefix;
  if (asRoot) {
    ASSERT_EQ(::chmod(unit.DevicePath().c_str(), 0666), 0);
    prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  const std::string log = dir.File("run.txt");
  auto asUser = [&prefix, &log](const std::vector<std::string>& args) {
    std::vector<std::string> all = {"-c", "exec \"$@\" >'" + log + "' 2>&1", "sh"};
    all.insert(all.end(), prefix.begin(), prefix.end());
    all.push_back(QUORVEL_CLI_PATH);
    all.insert(all.end(), args.begin(), args.end());
    return all;
  };
  {
    testing::BackgroundProcess run(
        "/bin/sh", asUser({"--port", unit.DevicePath(), "--baud", "38400", "program", image}));
    ASSERT_TRUE(AwaitWrites(unit, 5));
    run.Signal(SIGKILL);
    run.Wait();
  }
  testing::BackgroundProcess next("/bin/sh",
                                  asUser({"--port", unit.DevicePath(), "--baud", "38400", "identify"}));
  const int status = next.Wait();
  const std::string output = FileContents(log);
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output, "CY8C27243\n");
}

}  // namespace
}  // namespace quorvel
