// A port that another program holds open without a lock (a terminal program, a stray cat):
// the open succeeds beside it, its reads take the unit's replies, and the command that then
// goes unanswered names it. The simulated unit lives in this process, which holds the pty's
// master and its slave: it is never the one named.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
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

constexpr int kExitLinkFailure = 3;
constexpr const char* kReaderName = "stray-reader";

// A child of this process that opens `path` as a program that takes no lock does, and reads
// whatever comes until it is killed. It keeps none of our descriptors (the pty's master among
// them), and is running with the port open once constructed.
class StrayReader {
 public:
  explicit StrayReader(const std::string& path) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only system calls from here: this process has threads (the simulator's).
      ::close_range(3, static_cast<unsigned>(ready[1]) - 1, 0);
      ::close_range(static_cast<unsigned>(ready[1]) + 1, ~0U, 0);
      ::prctl(PR_SET_NAME, kReaderName);
      const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY);
      if (fd < 0) ::_exit(1);
      const char up = 1;
      if (::write(ready[1], &up, 1) != 1) ::_exit(1);
      char bytes[256];
      const timespec rest{0, 100000};
      for (;;)
        if (::read(fd, bytes, sizeof bytes) <= 0) ::nanosleep(&rest, nullptr);
    }
    ::close(ready[1]);
    char up = 0;
    if (pid_ < 0 || ::read(ready[0], &up, 1) != 1) Stop();
    ::close(ready[0]);
  }
  ~StrayReader() { Stop(); }
  StrayReader(const StrayReader&) = delete;
  StrayReader& operator=(const StrayReader&) = delete;

  pid_t Pid() const { return pid_; }

 private:
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  pid_t pid_ = -1;
};

class SharedPortTest : public ::testing::Test {
 protected:
  testing::ProcessResult RunOn(sim::SimServer& unit, std::vector<std::string> args) {
    args.insert(args.begin(), {"--port", unit.DevicePath()});
    testing::ProcessOptions options;
    options.workingDirectory = dir_.Path().string();
    return testing::RunProcess(QUORVEL_CLI_PATH, args, options);
  }

  std::string Image() {
    ImageState image;
    std::fill_n(image.FlashImage.begin(), 32 * kBlockSize, std::uint8_t{0x5a});
    const std::string path = dir_.File("x.hex");
    std::ofstream(path, std::ios::binary) << BuildHexFile(image, 32, [](int) { return 0; });
    return path;
  }

  testing::TempDir dir_;
};

std::string Entry(const StrayReader& reader) {
  return std::to_string(reader.Pid()) + " (" + kReaderName + ")";
}

// Each one-unit command, the program run among them, and with two such programs both.
TEST_F(SharedPortTest, ACommandWhoseRepliesAreTakenNamesTheProgramThatTookThem) {
  const struct {
    std::vector<std::string> args;  // FILE stands for a good image
    int readers;
  } cases[] = {
      {{"identify"}, 1}, {{"version"}, 1},        {{"checksum"}, 1},
      {{"erase"}, 1},    {{"program", "FILE"}, 1}, {{"identify"}, 2},
  };
  const std::string file = Image();
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    std::replace(args.begin(), args.end(), std::string("FILE"), file);
    sim::SimServer unit(sim::SimOptions{.chip = sim::Chip::CY8C27243});
    const std::string path = unit.DevicePath();
    const StrayReader first(path);
    std::optional<StrayReader> second;
    if (c.readers == 2) second.emplace(path);
    ASSERT_GT(first.Pid(), 0);

    const testing::ProcessResult r = RunOn(unit, args);
    SCOPED_TRACE(args.front() + "\n" + r.err);
    EXPECT_EQ(r.exitCode, kExitLinkFailure);
    const std::string note =
        second ? path + " is also open in processes " + Entry(first) + " and " + Entry(*second) +
                     ": close them\n"
               : path + " is also open in process " + Entry(first) + ": close it\n";
    EXPECT_TRUE(Contains(r.err, note));
    EXPECT_FALSE(Contains(r.out, "succesfull"));
  }
}

// A unit that is silent on its own says only that: the simulator, which holds the pty's slave
// beside its master, is no program to close.
TEST_F(SharedPortTest, ASilentUnitAloneOnItsPortNamesNoOne) {
  sim::SimServer unit(sim::SimOptions{
      .chip = sim::Chip::CY8C27243, .faults = {{'c', std::nullopt, sim::FaultKind::NoReply, 0}}});
  const testing::ProcessResult r = RunOn(unit, {"identify"});
  EXPECT_EQ(r.exitCode, kExitLinkFailure) << r.err;
  EXPECT_FALSE(Contains(r.err, "is also open")) << r.err;
}

}  // namespace
}  // namespace quorvel
