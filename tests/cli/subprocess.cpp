/*
 * Runs programs as child processes for tests and hands back what they print and how they end. Both
 * ways of running share one path: a close-on-exec pipe, an environment built before the fork, then
 * dup2 and execve in the child. RunProcess blocks, draining stdout and stderr together until both
 * close or the timeout kills the child. BackgroundProcess keeps its child running while the test
 * reads stdout line by line, signals it or waits for it. Its pid_ is positive only while the child
 * is unreaped, and the destructor ends a child that still is.
 */
#include "subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace quorvel::testing {
namespace {

using Clock = std::chrono::steady_clock;

// A settings folder of this test process's own, so that no run writes production records into
// the user's; removed when the tests end.
class PrivateConfigHome {
 public:
  PrivateConfigHome() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/quorvel-config-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so the pattern then holds the real folder name. On
    // failure path_ stays empty and the destructor removes nothing.
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~PrivateConfigHome() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Our environment without any QUORVEL_COMn, plus `extra`: a test names every port it means.
// The built-in simulator keeps its chip in the cache folder; a test's run keeps it in its own
// working directory, so that no two tests share a chip. Production records go to the settings
// folder: the working directory's too, else one of this test process's own.
std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& extra,
                                          const std::string& workingDirectory) {
  // Made on the first call, in the parent, and shared by later runs. A forked child leaves through
  // execve or _exit, which run no static destructors, so it cannot remove the folder.
  static const PrivateConfigHome privateConfig;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "QUORVEL_COM", 11) == 0) continue;
    if (std::strncmp(*e, "XDG_CACHE_HOME=", 15) == 0 && !workingDirectory.empty()) continue;
    if (std::strncmp(*e, "XDG_CONFIG_HOME=", 16) == 0) continue;
    env.emplace_back(*e);
  }
  // Made absolute because the child changes directory before it execs: a relative "work" would
  // otherwise be looked up as "work/work".
  if (!workingDirectory.empty() && !extra.contains("XDG_CACHE_HOME"))
    env.push_back("XDG_CACHE_HOME=" + std::filesystem::absolute(workingDirectory).string());
  if (!extra.contains("XDG_CONFIG_HOME"))
    env.push_back("XDG_CONFIG_HOME=" + (workingDirectory.empty()
                                            ? privateConfig.Path()
                                            : std::filesystem::absolute(workingDirectory).string()));
  for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
  return env;
}

// The pointers reach into `strings`, which must outlive them unchanged. execve finds the end of
// the list by the closing null.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (auto& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

void Pipe(int fds[2]) {
  // Close-on-exec keeps stray pipe ends out of the started programs, where an inherited write end
  // would hold back end of file. The copies dup2 makes on 1 and 2 lack the flag and so survive
  // execve.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
}

// Everything prepared before fork: the child only calls what is safe after it.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
            const std::string& workingDirectory, const std::map<std::string, std::string>& extraEnv,
            int outFd, int errFd) {
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<std::string> envStrings = ChildEnvironment(extraEnv, workingDirectory);
  std::vector<char*> argv = Pointers(argStrings);
  std::vector<char*> envp = Pointers(envStrings);

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int devNull = ::open("/dev/null", O_RDONLY);
    ::dup2(devNull, 0);
    ::dup2(outFd, 1);
    ::dup2(errFd, 2);
    // Comes before execve, so a relative program path is resolved from the working directory.
    // Status 126 means the directory could not be entered, 127 that the program could not be
    // started.
    if (!workingDirectory.empty() && ::chdir(workingDirectory.c_str()) != 0) ::_exit(126);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

}  // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options) {
  int outPipe[2], errPipe[2];
  Pipe(outPipe);
  Pipe(errPipe);
  const pid_t pid =
      Spawn(program, args, options.workingDirectory, options.environment, outPipe[1], errPipe[1]);
  ::close(outPipe[1]);
  ::close(errPipe[1]);

  ProcessResult result;
  const auto deadline = Clock::now() + options.timeout;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  // Pipes that have not reached their end. Polling both at once keeps the child from blocking on
  // one full pipe while we wait on the other.
  int open = 2;
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      result.timedOut = true;
      ::kill(pid, SIGKILL);
      break;
    }
    // When poll times out, revents is zero for both pipes, the loop below skips them, and the next
    // round sees the deadline.
    const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        // poll ignores negative descriptors, so the finished pipe drops out while the other is
        // still read.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& p : fds)
    if (p.fd >= 0) ::close(p.fd);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal or by the timeout leaves exitCode at its initial value.
  if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

BackgroundProcess::BackgroundProcess(const std::string& program,
                                     const std::vector<std::string>& args,
                                     const std::map<std::string, std::string>& environment)
    : program_(program) {
  int outPipe[2];
  Pipe(outPipe);
  const int errFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  pid_ = Spawn(program, args, "", environment, outPipe[1], errFd);
  ::close(outPipe[1]);
  ::close(errFd);
  out_ = outPipe[0];
}

void BackgroundProcess::Signal(int signal) {
  // After reaping, pid_ is -1, and kill(-1) would signal every process we may signal.
  if (pid_ > 0) ::kill(pid_, signal);
}

// Polls every 5 ms and returns the raw wait status, or nothing if the child outlives the deadline.
// The child is checked before the clock, so one that has already ended is reaped even with no time
// left.
std::optional<int> BackgroundProcess::Reap(Clock::time_point deadline) {
  while (pid_ > 0) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_ || (done < 0 && errno == ECHILD)) {
      pid_ = -1;
      return status;
    }
    if (Clock::now() > deadline) return std::nullopt;
    ::usleep(5000);
  }
  return std::nullopt;
}

// Needs an unreaped child, which both callers check first. SIGKILL cannot be caught, so the wait
// that follows has no deadline.
void BackgroundProcess::Kill(const std::string& why) {
  std::fprintf(stderr, "%s (pid %d) %s: killed\n", program_.c_str(), static_cast<int>(pid_), why.c_str());
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

// Gives the exit status, or -1 if the child was already reaped, died by a signal or had to be
// killed.
int BackgroundProcess::Wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return -1;
  if (const auto status = Reap(Clock::now() + timeout))
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  Kill("was still running " + std::to_string(timeout.count()) + " ms after the test began to wait for its end");
  return -1;
}

BackgroundProcess::~BackgroundProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    if (!Reap(Clock::now() + kEndGrace))
      Kill("had not ended " + std::to_string(kEndGrace.count()) + " s after SIGTERM, as its test ended");
  }
  // Closed only after the child is gone, so output written while it shuts down does not meet a
  // closed pipe.
  if (out_ >= 0) ::close(out_);
}

// Bytes past the line feed stay in pending_ for the next call: after reading "a\nb", this returns
// "a" and keeps "b". An empty result can mean an empty line, the timeout or the end of output; an
// unfinished line stays in pending_.
std::string BackgroundProcess::ReadLine(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (const auto lf = pending_.find('\n'); lf != std::string::npos) {
      std::string line = pending_.substr(0, lf);
      pending_.erase(0, lf + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return "";
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[512];
    const ssize_t got = ::read(out_, buffer, sizeof buffer);
    if (got <= 0) return "";
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace quorvel::testing
