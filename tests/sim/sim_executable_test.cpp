/*
 * Runs the simulator as a real child process to check its command line, printed pty path, replies
 * and exit status. A test spawns it through SimProcess, takes the pty path from the first line of
 * stdout, and talks to that path with Exchange, which opens the port afresh for one command.
 * Finish comes last, because it reaps the child and turns its end into a number; the destructor
 * kills a child that was not reaped.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;

// quorvel-sim started as a child, with its stdout and stderr on pipes.
class SimProcess {
 public:
  explicit SimProcess(std::vector<std::string> args) {
    args.insert(args.begin(), QUORVEL_SIM_EXE);
    int out[2], err[2];
    // Close-on-exec keeps the original pipe ends out of the child; the dup2 copies on 1 and 2 do
    // not carry the flag and survive the exec.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<char*> argv;
    // These pointers borrow the strings in `args`, which must not change until the spawn has
    // returned.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, QUORVEL_SIM_EXE, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~SimProcess() {
    // Finish sets pid_ to -1 once it has reaped the child, so a pid that may since belong to
    // another process is not killed here.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
  }

  // The first line of stdout, or "" if none comes within the timeout.
  std::string FirstLine() {
    std::string line;
    char c;
    // Reads one byte at a time so that nothing after the newline is consumed. The 5 s limit
    // applies to each byte, not to the whole line.
    pollfd p{out_, POLLIN, 0};
    while (::poll(&p, 1, 5000) == 1 && ::read(out_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  // Reads to end of file, so it returns only once the child's end of the pipe is closed, normally
  // by its exit.
  std::string Stderr() {
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(err_, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    return text;
  }
  // Sends `signal` (none: just waits) and returns the exit status, -1 if it did not exit.
  int Finish(int signal = 0) {
    if (signal != 0) ::kill(pid_, signal);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      // pid_ is kept on a timeout, so the destructor still kills the child.
      if (std::chrono::steady_clock::now() > deadline) return -1;
      ::usleep(2000);
    }
    pid_ = -1;
    // A death by signal gives 128 plus its number, e.g. 143 for an unhandled SIGTERM (15), so a
    // test expecting 0 proves the signal was handled.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
};

std::string Exchange(const std::string& path, const std::string& command, std::size_t count) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) return "cannot open";
  termios tio{};
  ::tcgetattr(fd, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(fd, TCSANOW, &tio);
  if (::write(fd, command.data(), command.size()) != static_cast<ssize_t>(command.size()))
    return "the command could not be sent";
  std::string reply;
  pollfd p{fd, POLLIN, 0};
  char buffer[128];
  // The 2 s limit starts again with each piece; a short reply is returned as it stands.
  while (reply.size() < count && ::poll(&p, 1, 2000) == 1) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return reply;
}

TEST(SimExecutable, PrintsItsPtyServesItAndStopsOnATerm) {
  SimProcess sim({"--chip", "cy8c26233"});
  const std::string path = sim.FirstLine();
  ASSERT_EQ(path.rfind("/dev/", 0), 0u) << path;
  const std::string identify = Exchange(path, "c3", 2);
  ASSERT_EQ(identify.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(identify[0]) + static_cast<unsigned char>(identify[1]), 2);
  EXPECT_EQ(Exchange(path, "K", 1), "o") << "a second opening of the port is served too";
  EXPECT_EQ(sim.Finish(SIGTERM), 0);
}

TEST(SimExecutable, OptionsReachTheUnit) {
  SimProcess sim({"--chip", "none", "--fault", "wrong-reply@reset#2", "--read-reply-65", "--pace",
                  "--flash-write-us", "1000"});
  const std::string path = sim.FirstLine();
  ASSERT_FALSE(path.empty()) << sim.Stderr();
  // The explicit length is needed: as a C string the two NUL bytes would be empty.
  EXPECT_EQ(Exchange(path, "c3", 2), std::string("\0\0", 2));
  EXPECT_EQ(Exchange(path, "K", 1), "o");
  // The fault names reset #2, so the first K above succeeds and this one is refused.
  EXPECT_EQ(Exchange(path, "K", 1), "n");
  EXPECT_EQ(Exchange(path, std::string("X\x01", 2), 65).size(), 65u);
  EXPECT_EQ(sim.Finish(SIGINT), 0);
}

TEST(SimExecutable, ReplyLatencyHoldsRepliesBack) {
  SimProcess sim({"--reply-latency-us", "40000"});
  const std::string path = sim.FirstLine();
  ASSERT_FALSE(path.empty()) << sim.Stderr();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Exchange(path, "K", 1), "o");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 40ms);
  EXPECT_EQ(sim.Finish(SIGTERM), 0);
}

TEST(SimExecutable, BadCommandLinesAreUsageErrors) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--chip", "CY8C29466"}, {"--fault", "no-reply"}, {"--fault", "late-reply@device-type"},
           {"--fault", "no-reply@erase/3"}, {"--flash-write-us", "-1"}, {"--reply-latency-us", "-5"}, {"--frobnicate"}}) {
    SimProcess sim(args);
    EXPECT_EQ(sim.Finish(), 2) << args.back();
    EXPECT_FALSE(sim.Stderr().empty()) << args.back();
  }
}

}  // namespace

TEST(SimExecutable, TheSocketScriptFillsAndEmptiesTheSocketWhileServing) {
  SimProcess sim({"--chip", "none", "--socket", "CY8C26233@0.5s,none@4s"});
  const std::string path = sim.FirstLine();
  ASSERT_FALSE(path.empty()) << sim.Stderr();
  const auto chipId = [&] {
    const std::string reply = Exchange(path, "c3", 2);
    // -1 matches no chip id, so waitFor retries after a short reply.
    return reply.size() == 2 ? static_cast<unsigned char>(reply[0]) + static_cast<unsigned char>(reply[1]) : -1;
  };
  const auto waitFor = [&](int id) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (chipId() != id)
      if (std::chrono::steady_clock::now() > deadline) return false;
    return true;
  };
  // This wait must come first: the socket starts empty, so an id of 0 means "taken out" only after
  // 2 has been seen.
  EXPECT_TRUE(waitFor(2)) << "the CY8C26233 went in";
  EXPECT_TRUE(waitFor(0)) << "and came out again";
  EXPECT_EQ(sim.Finish(SIGTERM), 0);
}
