#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace quorvel::bench {

struct ChildOptions {
  unsigned long timerSlackNanos = 0;  // 0: the bench's own
  std::vector<std::string> environment{};  // NAME=VALUE, added to the bench's
  std::string workingDirectory{};          // empty: the bench's
  bool readStdout = false;                 // else stdout goes to /dev/null
};

// What a child cost from its start to its exit.
struct ChildExit {
  int status = -1;  // the exit status; -1 when a signal ended it
  double seconds = 0;
  double cpuSeconds = 0;  // user and system time
  std::chrono::steady_clock::time_point execAt{};  // its clock just before it called execve
  std::chrono::steady_clock::time_point endedAt{};  // when the bench saw it end
  long peakKilobytes = 0;
  std::string err;        // what it wrote to stderr
};

// A program the bench runs: quorvel-sim serving while a table is measured, or quorvel-cli run
// to its end as a user runs it. A child still running when this object goes is terminated.
class ChildProcess {
 public:
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const ChildOptions& options = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next line of its stdout (with readStdout), without the LF; empty after `timeout`.
  std::string ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits for it to end by itself.
  ChildExit Wait();
  // Ends it with SIGTERM and waits.
  ChildExit Terminate();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string pending_;
  std::chrono::steady_clock::time_point start_;
  // A page shared with the child, where it leaves its clock just before execve.
  std::chrono::steady_clock::time_point* execAt_ = nullptr;
};

}  // namespace quorvel::bench
