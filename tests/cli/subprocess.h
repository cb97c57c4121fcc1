#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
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

// A process that runs until this object goes; its output is read line by line. It never
// outlives its deadline: one still running when a Wait gives up is killed there, and one left
// running is asked to end (SIGTERM) when the object goes and killed if it has not within
// kEndGrace. Either way stderr says which program was killed and why.
class BackgroundProcess {
 public:
  // `environment` is added to ours, as ProcessOptions' is.
  BackgroundProcess(const std::string& program, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& environment = {});
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  static constexpr std::chrono::seconds kEndGrace{10};

  void Signal(int signal);
  // Its exit status once it has ended; -1 when it died of a signal, or was still running after
  // `timeout` and is killed.
  int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(15));

  // The next line of its standard output, without the LF; empty after `timeout`.
  std::string ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  // Reaps it once it has ended by `deadline`: its wait status, or nothing while it runs on.
  std::optional<int> Reap(std::chrono::steady_clock::time_point deadline);
  void Kill(const std::string& why);

  std::string program_;
  pid_t pid_ = -1;
  int out_ = -1;
  std::string pending_;
};

}  // namespace quorvel::testing
