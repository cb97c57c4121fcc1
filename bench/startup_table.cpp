// From exec to the first byte on the wire: quorvel-cli identify started as a user starts it,
// beside the floor client as a program of its own and a trivial exec, the process-start floor;
// and verify and program of a file, which read it first and, for program, start its records.
#include <cstdio>
#include <string>
#include <vector>

#include "child_process.h"
#include "example_file.h"
#include "exchange_script.h"
#include "first_byte_unit.h"
#include "script_file.h"
#include "spread.h"
#include "tables.h"
#include "temp_dir.h"

namespace quorvel::bench {
namespace {

constexpr int kRuns = 51;
constexpr double kGoalMillis = 2.0;

struct Starter {
  std::string label;
  std::string program;
  std::vector<std::string> args;
  bool talks;  // sends a byte to the unit; else timed from exec to exit
  std::vector<std::string> environment{};
};

void PrintRow(const std::string& label, const Spread& s, const char* end) {
  std::printf("%-44s %7.2f %7.2f %7.2f %7.2f %7.2f %5d  %s\n", label.c_str(), s.median * 1e3,
              s.lowest * 1e3, s.lowerQuartile * 1e3, s.upperQuartile * 1e3, s.highest * 1e3, s.runs,
              end);
  std::fflush(stdout);
}

}  // namespace

void StartupTable(const TimerSlacks&) {
  FirstByteUnit unit(sim::Chip::CY8C22213);
  const std::string port = unit.DevicePath();
  testing::TempDir folder;
  const std::string identify = folder.File("identify.script");
  WriteScriptFile(identify, IdentifyScript());
  const ExampleFile example(sim::Chip::CY8C22213);
  const Starter starters[] = {
      {"quorvel-cli --port PTY identify", QUORVEL_CLI_PATH,
       {"--port", port, "--baud", "115200", "identify"}, true},
      {"quorvel-bench-floor identify.script PTY", QUORVEL_BENCH_FLOOR_PATH, {identify, port}, true},
      {"quorvel-sim --version (exec to exit)", QUORVEL_SIM_PATH, {"--version"}, false},
      {"quorvel-cli --port PTY program FILE", QUORVEL_CLI_PATH,
       {"--port", port, "--baud", "115200", "program", example.hexPath}, true, example.Environment()},
      {"quorvel-cli --port PTY verify FILE", QUORVEL_CLI_PATH,
       {"--port", port, "--baud", "115200", "verify", example.hexPath}, true},  // the chip program left

  };
  std::printf("\nExec to the first byte on the wire: each program forked and exec'd %d times from "
              "the bench, timed\nfrom the child's clock just before execve to the moment the "
              "bench's unit on a pty reads the\nfirst byte; ms. Goal for quorvel-cli: %.1f ms.\n\n",
              kRuns, kGoalMillis);
  std::printf("%-44s %7s %7s %7s %7s %7s %5s\n", "program", "median", "min", "q1", "q3", "max", "runs");
  for (const Starter& starter : starters) {
    std::vector<double> seconds;
    bool failed = false;
    for (int run = 0; run < kRuns; ++run) {
      unit.Arm();
      ChildProcess child(starter.program, starter.args, {.environment = starter.environment});
      const ChildExit exit = child.Wait();
      if (exit.status != 0) {
        std::fprintf(stderr, "%s", exit.err.c_str());
        failed = true;
      }
      if (!starter.talks) {
        seconds.push_back(std::chrono::duration<double>(exit.endedAt - exit.execAt).count());
        continue;
      }
      const auto first = unit.FirstByteAt();
      if (!first) {
        failed = true;
        continue;
      }
      seconds.push_back(std::chrono::duration<double>(*first - exit.execAt).count());
    }
    if (seconds.empty()) {
      std::printf("%-44s  FAILED: no byte arrived\n", starter.label.c_str());
      continue;
    }
    const Spread s = SpreadOf(seconds);
    std::string verdict = failed ? "FAILED in some runs" : "";
    if (&starter == &starters[0])
      verdict += s.median * 1e3 <= kGoalMillis ? "(goal met)" : "(goal not met)";
    PrintRow(starter.label, s, verdict.c_str());
  }
}

}  // namespace quorvel::bench
