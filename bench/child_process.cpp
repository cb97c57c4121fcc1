/*
 * Runs a program through fork and execve and measures it until wait4 has reaped it. The
 * constructor leaves the parent with the child's pid and the reading ends of its pipes; ReadLine
 * takes stdout from there through pending_, which keeps what arrived beyond the line returned.
 * Wait reads stderr to its end, reaps the child and sets pid_ to -1, and Terminate is the same
 * after a SIGTERM. The destructor goes by pid_: only a child not yet waited for is terminated.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

extern char** environ;

namespace quorvel::bench {
namespace {

using Clock = std::chrono::steady_clock;

void CloseIfOpen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The pointers lead into the strings themselves, which must stay unchanged until execve; the null
// ends the list.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (auto& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const ChildOptions& options) {
  // Everything that allocates is done before the fork: with other threads about, the child could
  // find the heap's lock held by a thread it does not have.
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
  envStrings.insert(envStrings.end(), options.environment.begin(), options.environment.end());
  std::vector<char*> argv = Pointers(argStrings);
  std::vector<char*> envp = Pointers(envStrings);

  int outPipe[2] = {-1, -1};
  int errPipe[2];
  if (options.readStdout && ::pipe2(outPipe, O_CLOEXEC) != 0)
    throw std::system_error(errno, std::generic_category(), "pipe2");
  if (::pipe2(errPipe, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");

  // Ordinary memory is copied by fork, so the child's time would stay in its own copy; this page
  // stays common, and the parent still has it after execve has replaced the child's memory.
  void* shared = ::mmap(nullptr, sizeof(Clock::time_point), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) throw std::system_error(errno, std::generic_category(), "mmap");
  execAt_ = new (shared) Clock::time_point{};

  start_ = Clock::now();
  pid_ = ::fork();
  if (pid_ < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (pid_ == 0) {
    // The timer slack is inherited and kept across exec: the child sleeps as told.
    if (options.timerSlackNanos != 0) ::prctl(PR_SET_TIMERSLACK, options.timerSlackNanos, 0UL, 0UL, 0UL);
    const int devNull = ::open("/dev/null", O_RDWR);
    ::dup2(devNull, 0);
    ::dup2(options.readStdout ? outPipe[1] : devNull, 1);
    ::dup2(errPipe[1], 2);
    if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0) ::_exit(126);
    *execAt_ = Clock::now();
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  // The parent must drop its writing ends, or its reads would never see the end of file once the
  // child has gone.
  if (options.readStdout) ::close(outPipe[1]);
  ::close(errPipe[1]);
  out_ = outPipe[0];
  err_ = errPipe[0];
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) Terminate();
  CloseIfOpen(out_);
  CloseIfOpen(err_);
  ::munmap(execAt_, sizeof(Clock::time_point));
}

std::string ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (pending_.find('\n') == std::string::npos && out_ >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Less than a whole millisecond left counts as none: poll would get 0 and the loop would spin.
    if (left.count() <= 0) return "";
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[512];
    const ssize_t n = ::read(out_, buffer, sizeof buffer);
    // End of file or an error: an unfinished last line stays in pending_ and is not returned.
    if (n <= 0) return "";
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
  const auto end = pending_.find('\n');
  if (end == std::string::npos) return "";
  std::string line = pending_.substr(0, end);
  pending_.erase(0, end + 1);
  return line;
}

ChildExit ChildProcess::Wait() {
  ChildExit result;
  // Its stderr is small (a failure's story); read it to the end so it cannot block on a full pipe.
  char buffer[4096];
  for (ssize_t n; (n = ::read(err_, buffer, sizeof buffer)) != 0;) {
    if (n > 0)
      result.err.append(buffer, static_cast<std::size_t>(n));
    else if (errno != EINTR)
      break;
  }
  int status = 0;
  rusage usage{};
  while (::wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.endedAt = Clock::now();
  const std::chrono::duration<double> elapsed = result.endedAt - start_;
  pid_ = -1;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.seconds = elapsed.count();
  result.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  result.peakKilobytes = usage.ru_maxrss;
  result.execAt = *execAt_;
  return result;
}

ChildExit ChildProcess::Terminate() {
  ::kill(pid_, SIGTERM);
  return Wait();
}

}  // namespace quorvel::bench
