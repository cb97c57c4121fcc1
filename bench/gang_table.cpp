// quorvel-cli programming a gang of simulated units at once, as a production line runs it:
// each unit a quorvel-sim process of its own, so that the CLI's CPU is its own.
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <stdlib.h>

#include "child_process.h"
#include "example_image.h"
#include "paced_unit.h"
#include "sim_server.h"
#include "tables.h"

namespace quorvel::bench {
namespace {

// Processes that spin on every core the bench may use but one, for as long as they live: the
// gang as it runs on a machine that is doing other work.
class BusyCores {
 public:
  BusyCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    for (int i = 1; i < cores; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        volatile unsigned long spin = 0;
        while (true) spin = spin + 1;
      }
      if (pid > 0) spinners_.push_back(pid);
    }
  }
  ~BusyCores() {
    for (const pid_t pid : spinners_) ::kill(pid, SIGKILL);
    for (const pid_t pid : spinners_) ::waitpid(pid, nullptr, 0);
  }
  BusyCores(const BusyCores&) = delete;
  BusyCores& operator=(const BusyCores&) = delete;
  int Count() const { return static_cast<int>(spinners_.size()); }

 private:
  std::vector<pid_t> spinners_;
};

struct GangRow {
  int units;
  bool busy;
};

}  // namespace

void GangTable(const TimerSlacks& slacks) {
  constexpr int kBaud = 115200;
  const auto& example = examples::ExampleImages().back();
  const auto chip = *sim::ChipFromName(std::string(example.chip));
  char pattern[] = "/tmp/quorvel-bench-gang-XXXXXX";
  if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  const std::filesystem::path folder = pattern;
  const std::string file = (folder / "image.hex").string();
  { std::ofstream(file, std::ios::binary) << examples::BuildExampleHex(example); }

  std::printf("\nGang programming: quorvel-cli --baud %d --port PTY1 .. --port PTYn program %s (%s),"
              "\nevery unit a quorvel-sim --pace process (flash write %d us a block), all with the "
              "system's timer slack;\ntime from the CLI's start to its exit; CLI CPU is its own "
              "(user and system), units' CPU that of\nall the quorvel-sim processes together. The "
              "busy row has every core the bench may use but one\nspinning in a process of its "
              "own.\n\n",
              kBaud, std::string(example.fileName).c_str(), std::string(example.chip).c_str(),
              kFlashWriteMicros);
  std::printf("%-14s %9s %12s %10s %14s %12s %9s\n", "units", "time s", "vs one unit", "CLI CPU s",
              "CLI ms a unit", "units' CPU s", "peak MB");
  double single = 0;
  for (const GangRow row : {GangRow{1, false}, {2, false}, {4, false}, {8, false}, {16, false},
                            {32, false}, {64, false}, {64, true}}) {
    std::vector<std::unique_ptr<PacedUnit>> units;
    std::vector<std::string> args{"--baud", std::to_string(kBaud)};
    for (int unit = 0; unit < row.units; ++unit) {
      units.push_back(std::make_unique<PacedUnit>(
          chip, UnitSetup{.outOfProcess = true, .timerSlackNanos = slacks.system}));
      args.insert(args.end(), {"--port", units.back()->DevicePath()});
    }
    args.insert(args.end(), {"program", file});
    std::string label = std::to_string(row.units);
    ChildExit exit;
    {
      std::unique_ptr<BusyCores> busy;
      if (row.busy) {
        busy = std::make_unique<BusyCores>();
        label += ", " + std::to_string(busy->Count()) + " busy";
      }
      ChildProcess cli(QUORVEL_CLI_PATH, args,
                       {.timerSlackNanos = slacks.system, .workingDirectory = folder.string()});
      exit = cli.Wait();
    }
    double unitsCpu = 0;
    for (auto& unit : units)
      if (const auto stopped = unit->Stop()) unitsCpu += stopped->cpuSeconds;
    if (row.units == 1) single = exit.seconds;
    std::printf("%-14s %9.3f %12.3f %10.3f %14.2f %12.2f %9.1f%s\n", label.c_str(), exit.seconds,
                exit.seconds / single, exit.cpuSeconds, exit.cpuSeconds * 1e3 / row.units, unitsCpu,
                exit.peakKilobytes / 1024.0, exit.status == 0 ? "" : "  FAILED");
    if (exit.status != 0) std::fprintf(stderr, "%s", exit.err.c_str());
    std::fflush(stdout);
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

}  // namespace quorvel::bench
