// quorvel-cli programming a gang of simulated units at once, as a production line runs it:
// each unit a quorvel-sim process of its own, so that the CLI's CPU is its own; beside it the
// floor program making the same exchanges on the same units, what any client pays.
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "example_file.h"
#include "exchange_script.h"
#include "paced_unit.h"
#include "script_file.h"
#include "spread.h"
#include "tables.h"

namespace quorvel::bench {
namespace {

constexpr int kGangBaud = 115200;

// Processes that spin on every core the bench may use but one, for as long as they live: the
// gang as it runs on a machine that is doing other work.
class BusyCores {
 public:
  // Forks one spinning child for each core in the affinity mask beyond the first: 8 allowed cores
  // give 7 spinners, a single core none. An unreadable mask counts as one core, and a failed fork
  // just leaves one spinner fewer, which is why Count() goes by the list of pids.
  BusyCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    for (int i = 1; i < cores; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        // volatile keeps the compiler from dropping a loop whose result nobody reads. The child
        // never leaves it, so it runs none of the code or destructors it inherited from the
        // parent.
        volatile unsigned long spin = 0;
        while (true) spin = spin + 1;
      }
      if (pid > 0) spinners_.push_back(pid);
    }
  }
  ~BusyCores() {
    // Every spinner is signalled before the first is waited for, so none goes on spinning while
    // another is reaped. The waits leave no zombies behind.
    for (const pid_t pid : spinners_) ::kill(pid, SIGKILL);
    for (const pid_t pid : spinners_) ::waitpid(pid, nullptr, 0);
  }
  // A copy would kill and reap the same pids a second time.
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

constexpr int kRuns = 5;

// What each run of a row cost: quorvel-cli's and the floor's, each from its start to its exit.
struct RowRuns {
  // One entry for each run, in run order; a run that failed adds its figures too.
  std::vector<double> cliSeconds, cliCpu, floorSeconds, floorCpu, peakMegabytes;
  double unitsCpu = 0;  // all the units' CPU, a program's run
  int busyCores = 0;
  bool failed = false;
};

// Starts the row's units, then runs the CLI and the floor in turn against the same ptys. The units
// live through all the runs and are stopped last, because Stop() is what yields their CPU time.
RowRuns RunRow(const GangRow& row, sim::Chip chip, const ExampleFile& example,
               const std::string& scriptPath, const TimerSlacks& slacks) {
  std::vector<std::unique_ptr<PacedUnit>> units;
  std::vector<std::string> ports;
  for (int unit = 0; unit < row.units; ++unit) {
    units.push_back(std::make_unique<PacedUnit>(
        chip, UnitSetup{.outOfProcess = true, .timerSlackNanos = slacks.system}));
    ports.push_back(units.back()->DevicePath());
  }
  // For two units the arguments come out as --baud 115200 --port A --port B program FILE. The
  // floor's are the script path and then the bare ports.
  std::vector<std::string> cliArgs{"--baud", std::to_string(kGangBaud)};
  for (const std::string& port : ports) cliArgs.insert(cliArgs.end(), {"--port", port});
  cliArgs.insert(cliArgs.end(), {"program", example.hexPath});
  std::vector<std::string> floorArgs{scriptPath};
  floorArgs.insert(floorArgs.end(), ports.begin(), ports.end());
  const ChildOptions options{
      .timerSlackNanos = slacks.system, .environment = example.Environment(), .workingDirectory = example.folder.string()};

  RowRuns runs;
  {
    // The spinners start once the units are up and end with this scope, before the units are
    // stopped, so they load only the timed runs.
    std::unique_ptr<BusyCores> busy;
    if (row.busy) {
      busy = std::make_unique<BusyCores>();
      runs.busyCores = busy->Count();
    }
    for (int run = 0; run < kRuns; ++run) {
      // Each Wait() sees one program out before the next starts. They have to take turns, as both
      // use the same ports and the floor client locks each one exclusively.
      const ChildExit cli = ChildProcess(QUORVEL_CLI_PATH, cliArgs, options).Wait();
      const ChildExit floor = ChildProcess(QUORVEL_BENCH_FLOOR_PATH, floorArgs, options).Wait();
      for (const ChildExit* exit : {&cli, &floor}) {
        // A non-zero status does not end the row: the program's error text is passed on and the
        // row is marked as failed.
        if (exit->status == 0) continue;
        std::fprintf(stderr, "%s", exit->err.c_str());
        runs.failed = true;
      }
      runs.cliSeconds.push_back(cli.seconds);
      runs.cliCpu.push_back(cli.cpuSeconds);
      // 52224 kB is shown as 51.0 MB.
      runs.peakMegabytes.push_back(cli.peakKilobytes / 1024.0);
      runs.floorSeconds.push_back(floor.seconds);
      runs.floorCpu.push_back(floor.cpuSeconds);
    }
  }
  double unitsCpu = 0;
  for (auto& unit : units)
    if (const auto stopped = unit->Stop()) unitsCpu += stopped->cpuSeconds;
  // With 5 runs of two programs the total is divided by 10, so 2 s of CPU over the row is reported
  // as 0.2 s.
  runs.unitsCpu = unitsCpu / (2 * kRuns);  // both programs make the same exchanges
  return runs;
}

// A spread from 1.5 to 1.625 becomes "1.500-1.625".
std::string Range(const Spread& s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f-%.3f", s.lowest, s.highest);
  return text;
}

}  // namespace

void GangTable(const TimerSlacks& slacks) {
  const auto chip = sim::Chip::CY8C27243;
  const ExampleFile example(chip);
  const std::string scriptPath = (example.folder / "program.script").string();
  const std::span<const std::uint8_t, 64> protection(example.image.ProtectionBytes);
  const int blocks = sim::BlockCount(chip);
  // One script serves every row. The final true adds the read-back of each block, so the floor
  // pays for that traffic as well.
  WriteScriptFile(scriptPath, ProgramScript(example.image.FlashImage, blocks, protection, true));

  std::printf("\nGang programming: quorvel-cli --baud %d --port PTY1 .. --port PTYn program (%s, the "
              "example),\nevery unit a quorvel-sim --pace process (flash write %d us a block), all "
              "with the system's timer\nslack. The floor beside it: quorvel-bench-floor, a process "
              "of its own that makes the same\nexchanges on the same units, a thread a unit, and "
              "nothing else: the least any client pays.\nEach row %d runs, each run quorvel-cli "
              "then the floor, both timed from the fork to the exit;\nmedians, with the lowest and "
              "highest run. CLI CPU and floor CPU are each program's own (user\nand system), ms a "
              "unit that divided by the units (a chip each); units' CPU that of all the\n"
              "quorvel-sim processes together, a program's run. The busy row has every core the "
              "bench may\nuse but one spinning in a process of its own.\n\n",
              kGangBaud, sim::ChipName(chip).c_str(), kFlashWriteMicros, kRuns);
  std::printf("%-14s %7s %-14s %7s %9s %-14s %13s %7s %15s %12s %7s\n", "units", "time s",
              "lowest-highest", "vs one", "CLI CPU s", "lowest-highest", "CLI ms a unit", "floor s",
              "floor ms a unit", "units' CPU s", "peak MB");
  // Divisor of the "vs one" column, set by the idle one-unit row, which therefore has to stay
  // first in the list. If that row's median is 2.0 s, a row at 2.5 s shows 1.250.
  double single = 0;
  for (const GangRow row : {GangRow{1, false}, {2, false}, {4, false}, {8, false}, {16, false},
                            {32, false}, {64, false}, {64, true}}) {
    const RowRuns runs = RunRow(row, chip, example, scriptPath, slacks);
    std::string label = std::to_string(row.units);
    if (row.busy) label += ", " + std::to_string(runs.busyCores) + " busy";
    const Spread time = SpreadOf(runs.cliSeconds);
    const Spread cpu = SpreadOf(runs.cliCpu);
    if (row.units == 1 && !row.busy) single = time.median;
    // The CPU medians are turned from seconds into milliseconds and shared among the units: 0.32 s
    // over 64 units prints as 5.00.
    std::printf("%-14s %7.3f %-14s %7.3f %9.3f %-14s %13.2f %7.3f %15.2f %12.2f %7.1f%s\n",
                label.c_str(), time.median, Range(time).c_str(), time.median / single, cpu.median,
                Range(cpu).c_str(), cpu.median * 1e3 / row.units, Median(runs.floorSeconds),
                Median(runs.floorCpu) * 1e3 / row.units, runs.unitsCpu, Median(runs.peakMegabytes),
                runs.failed ? "  FAILED" : "");
    // Shows each row as soon as it is measured, even when the output goes to a pipe or file.
    std::fflush(stdout);
  }
}

}  // namespace quorvel::bench
