#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace quorvel::testing {

struct ProcessResult {
  int exitCode = -1;  // -1 when it was killed for taking too long, or died of a signal
  bool timedOut = false;
  std::string out;
  std::string err;
};

struct ProcessOptions {
  std::string workingDirectory;                // empty: this process's
  std::map<std::string, std::string> environment;  // added to ours, QUORVEL_COMn removed
  std::chrono::milliseconds timeout{15000};        // a hang fails the test instead of stalling it
};

// Runs `program` with `args` to its end and collects both output streams.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options = {});

// A process that runs until this object goes; its output is read line by line.
class BackgroundProcess {
 public:
  // `environment` is added to ours, as ProcessOptions' is.
  BackgroundProcess(const std::string& program, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& environment = {});
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  void Signal(int signal);
  // Its exit status once it has ended; -1 when it died of a signal or is still running after
  // `timeout`.
  int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(15));

  // The next line of its standard output, without the LF; empty after `timeout`.
  std::string ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string pending_;
};

}  // namespace quorvel::testing
