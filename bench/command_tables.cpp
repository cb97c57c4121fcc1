// Program, Read and Verify timed by Quorvel and by the floor client on the same paced unit.
#include <cstdio>
#include <string>

#include "child_process.h"
#include "command_rig.h"
#include "device/device_commands.h"
#include "common/device_table.h"
#include "example_file.h"
#include "script_file.h"
#include "paced_unit.h"
#include "recording_panel.h"
#include "tables.h"

namespace quorvel::bench {
namespace {

constexpr int kBauds[] = {38400, 57600, 115200};
constexpr Command kCommands[] = {Command::Program, Command::Read, Command::Verify};
constexpr int kFastBaud = 115200;
constexpr sim::Chip kLargestChip = sim::Chip::CY8C27243;
// Every row takes at least one run and 1.5 s of Quorvel's time; the setups' rows three runs,
// the latency rows two.
constexpr Repeat kTableRepeat{1, 1.5};
constexpr Repeat kSetupRepeat{3, 0};
constexpr Repeat kLatencyRepeat{2, 0};

// Failure comes first: the byte counts of a command that broke off say nothing about whether both
// sides made the same exchanges.
const char* Verdict(const Comparison& c) {
  if (!c.succeeded) return "  FAILED";
  if (!c.sameBytes) return "  BYTES DIFFER";
  return "";
}

// The widths here and in PrintComparison's format must stay equal, as must `width` between a
// header and its rows, or the columns shift.
void PrintComparisonHeader(const char* first, int width) {
  std::printf("%-*s  %-8s %10s %9s %9s %7s %7s %7s %5s  %s\n", width, first, "command", "quorvel s",
              "floor s", "wire s", "Q/wire", "Q/floor", "F/wire", "runs", "Q/floor of one run");
}

void PrintComparison(const std::string& first, int width, Command command, const Comparison& c,
                     const std::string& note = "") {
  char spread[32] = "";
  // A single run has no spread, so the column stays blank; otherwise a text such as 0.998 to 1.012
  // fills its 14 places exactly.
  if (c.runs > 1) std::snprintf(spread, sizeof spread, "%.3f to %.3f", c.lowestRatio, c.highestRatio);
  // Q/wire and F/wire divide the medians shown, while Q/floor is the median of the runs' own
  // ratios and so can differ from the quotient of the two times in its row.
  std::printf("%-*s  %-8s %10.3f %9.3f %9.3f %7.3f %7.3f %7.3f %5d  %-14s%s%s\n", width, first.c_str(),
              CommandName(command), c.quorvelSeconds, c.floorSeconds, c.wireSeconds,
              c.quorvelSeconds / c.wireSeconds, c.ratio, c.floorSeconds / c.wireSeconds, c.runs,
              spread, Verdict(c), note.c_str());
  // Flushed row by row, so that a redirected table grows as it is measured.
  std::fflush(stdout);
}

std::string SlackName(unsigned long nanos) { return "slack " + std::to_string(nanos) + " ns"; }

// The three commands on one unit, in the order that leaves the chip holding the image.
void CompareAll(const UnitSetup& setup, sim::Chip chip, int baud, int blocks, Repeat repeat,
                const std::string& label, int width) {
  // The order of these three counts: the slack guard stands before the unit and the rig are made
  // and goes last, and the rig goes before the unit whose device it holds open.
  ScopedTimerSlack slack(setup.timerSlackNanos);
  PacedUnit unit(chip, setup);
  CommandRig rig(unit.DevicePath(), baud, blocks);
  for (Command command : kCommands) PrintComparison(label, width, command, rig.Compare(command, repeat));
}

// quorvel-cli as a user runs it, whole process, against quorvel-sim; the floor beside it as a
// program of its own (quorvel-bench-floor), started and timed as quorvel-cli is, so that both
// pay a process's start, the port's opening and the exit. Each run's CLI and floor back to
// back. Program and Verify say whether they meet `goal`, the Q/floor the program is to stay
// within.
void CompareCliRuns(sim::Chip chip, unsigned long slackNanos, int cliRuns, double goal,
                    const std::string& label, int width) {
  ScopedTimerSlack slack(slackNanos);
  ExampleFile example(chip);
  const int blocks = sim::BlockCount(chip);
  PacedUnit unit(chip, {.outOfProcess = true, .timerSlackNanos = slackNanos});
  const std::string baud = std::to_string(kFastBaud);
  const std::string readBack = (example.folder / "read.hex").string();
  // Each entry pairs a quorvel-cli command line with the exchanges the floor is to make for it.
  // The two must describe the same work, since no byte counts come back from the processes to show
  // a difference.
  const struct {
    Command command;
    std::vector<std::string> args;
    ExchangeScript script;
  } runs[] = {
      {Command::Program,
       {"--port", unit.DevicePath(), "--baud", baud, "program", example.hexPath},
       ProgramScript(example.image.FlashImage, blocks,
                     std::span<const std::uint8_t, 64>(example.image.ProtectionBytes), true)},
      {Command::Read, {"--port", unit.DevicePath(), "--baud", baud, "read", readBack}, ReadScript(blocks)},
      {Command::Verify, {"--port", unit.DevicePath(), "--baud", baud, "verify", example.hexPath},
       VerifyScript(blocks)},
  };
  for (const auto& run : runs) {
    // succeeded starts true because the loop ands each run into it; sameBytes is not measured
    // here, so Verdict can only report a failure.
    Comparison c{.succeeded = true, .sameBytes = true, .runs = cliRuns};
    std::vector<double> cli, floor, ratios;
    // The bound is worked out from the script, not from counted bytes as in CommandRig. Program
    // adds one flash write per block and two more: 258 for 256 blocks.
    c.wireSeconds = static_cast<double>(WireBytes(run.script)) * 10.0 / kFastBaud +
                    (run.command == Command::Program ? (blocks + 2) * kFlashWriteMicros / 1e6 : 0);
    const std::string scriptPath =
        (example.folder / (std::string(CommandName(run.command)) + ".script")).string();
    WriteScriptFile(scriptPath, run.script);
    const ChildOptions options{.environment = example.Environment(), .workingDirectory = example.folder.string()};
    for (int attempt = 0; attempt < cliRuns; ++attempt) {
      // Wait has reaped the child before this temporary goes, so its destructor sends no signal.
      // The command's stdout goes to /dev/null, while its stderr comes back for the message below.
      const ChildExit exit = ChildProcess(QUORVEL_CLI_PATH, run.args, options).Wait();
      if (exit.status != 0) std::fprintf(stderr, "%s", exit.err.c_str());
      const ChildExit floorExit =
          ChildProcess(QUORVEL_BENCH_FLOOR_PATH, {scriptPath, unit.DevicePath()}, options).Wait();
      if (floorExit.status != 0) std::fprintf(stderr, "%s", floorExit.err.c_str());
      cli.push_back(exit.seconds);
      floor.push_back(floorExit.seconds);
      c.succeeded = c.succeeded && exit.status == 0 && floorExit.status == 0;
      // Taken pair by pair, so that a slow spell of the machine that hits both neighbours largely
      // cancels out.
      ratios.push_back(exit.seconds / floorExit.seconds);
    }
    c.quorvelSeconds = Median(cli);
    c.floorSeconds = Median(floor);
    const Spread spread = SpreadOf(ratios);
    c.ratio = spread.median;
    c.lowestRatio = spread.lowest;
    c.highestRatio = spread.highest;
    std::string note;
    if (run.command != Command::Read) {
      char text[48];
      // The unrounded median decides: 1.0104 against a goal of 1.010 prints as 1.010 and yet reads
      // not met.
      std::snprintf(text, sizeof text, "  goal %.3f %s", goal, c.ratio <= goal ? "met" : "not met");
      note = text;
    }
    PrintComparison(label, width, run.command, c, note);
  }
}

}  // namespace

void CommandTable(const TimerSlacks& slacks) {
  std::printf("Every chip and speed: Quorvel's core and the floor client on the same paced unit "
              "(in this process,\n%s; flash write %d us a block). Q/wire = Quorvel / wire-time "
              "bound, Q/floor = Quorvel / floor\n(the median of the runs' own), F/wire = floor / "
              "wire-time bound. Times are the medians of the runs.\n\n",
              SlackName(slacks.exact).c_str(), kFlashWriteMicros);
  PrintComparisonHeader("chip (blocks) baud", 24);
  for (const auto& entry : DeviceTable) {
    // The simulator must know every name in DeviceTable: the result is dereferenced directly.
    const auto chip = *sim::ChipFromName(std::string(entry.name));
    for (int baud : kBauds) {
      const std::string label = std::string(entry.name) + " (" + std::to_string(entry.blocks) +
                                ") " + std::to_string(baud);
      CompareAll({.timerSlackNanos = slacks.exact}, chip, baud, entry.blocks, kTableRepeat, label, 24);
    }
  }
}

void SetupTable(const TimerSlacks& slacks) {
  const int blocks = sim::BlockCount(kLargestChip);
  std::printf("\n%s (%d blocks) at %d in each setup: the unit in this process or in a quorvel-sim "
              "process,\nall sleeping with the exact or the system's timer slack. Times and Q/floor "
              "are the medians of the runs.\n\n",
              sim::ChipName(kLargestChip).c_str(), blocks, kFastBaud);
  const int width = 34;
  PrintComparisonHeader("setup", width);
  // Four groups of three rows: in process with the exact slack, then the system's, and the same
  // pair against quorvel-sim, so that each pair shows the effect of the slack alone.
  for (const bool outOfProcess : {false, true}) {
    for (const unsigned long slack : {slacks.exact, slacks.system}) {
      const std::string label =
          std::string(outOfProcess ? "quorvel-sim, " : "in process, ") + SlackName(slack);
      CompareAll({.outOfProcess = outOfProcess, .timerSlackNanos = slack}, kLargestChip, kFastBaud,
                 blocks, kSetupRepeat, label, width);
    }
  }
}

void UserTable(const TimerSlacks& slacks) {
  constexpr int kRuns = 7;
  std::printf("\nThe figures a user meets: the smallest and the largest chip at %d against a "
              "quorvel-sim process\nwith the system's timer slack. Core: Quorvel's core and the "
              "floor client in the bench's process,\nthe port open. quorvel-cli: a whole process "
              "(start, HEX file, port, records, exit) beside the\nfloor as a process of its own "
              "(quorvel-bench-floor: start, script file, port, exchanges, exit),\nboth started "
              "and timed alike, from the fork to the exit. Times and Q/floor are the medians of\n"
              "%d runs, with the lowest and highest Q/floor of one run; the goal is quorvel-cli's "
              "Q/floor.\n\n",
              kFastBaud, kRuns);
  const int width = 26;
  PrintComparisonHeader("chip, who", width);
  // The goal is a limit on the ratio: at 1.005 a floor run of 10 s leaves quorvel-cli 10.05 s, at
  // 1.01 one of 2 s leaves it 2.02 s. The smaller chip's shorter exchange gives a process's fixed
  // costs more weight.
  for (const auto& [chip, goal] : {std::pair{sim::Chip::CY8C22213, 1.01}, std::pair{kLargestChip, 1.005}}) {
    const std::string name = sim::ChipName(chip);
    // The core gets the same unit setup as quorvel-cli below and, with seconds at 0, exactly kRuns
    // runs, so that a chip's two sets of rows can be read side by side.
    CompareAll({.outOfProcess = true, .timerSlackNanos = slacks.system}, chip, kFastBaud,
               sim::BlockCount(chip), {kRuns, 0}, name + ", core", width);
    CompareCliRuns(chip, slacks.system, kRuns, goal, name + ", quorvel-cli", width);
  }
}

void LatencyTable(const TimerSlacks& slacks) {
  const int blocks = sim::BlockCount(kLargestChip);
  std::printf("\nA USB adapter's reply latency: %s at %d against quorvel-sim --reply-latency-us, "
              "%s.\nThe wire-time bound leaves the latency out: Q/wire is what the adapter costs "
              "a user.\n\n",
              sim::ChipName(kLargestChip).c_str(), kFastBaud, SlackName(slacks.system).c_str());
  const int width = 14;
  PrintComparisonHeader("reply latency", width);
  // The 0 rows are what the others are read against. Quorvel and the floor both meet the latency,
  // so it raises Q/wire and F/wire, while Q/floor still compares like with like. Values should be
  // whole milliseconds, as the label divides by 1000: 1500 would read 1 ms.
  for (const int latency : {0, 1000, 2000}) {
    CompareAll({.outOfProcess = true, .timerSlackNanos = slacks.system, .replyLatencyMicros = latency},
               kLargestChip, kFastBaud, blocks, kLatencyRepeat, std::to_string(latency / 1000) + " ms",
               width);
  }
}

void ShortReadTable(const TimerSlacks& slacks) {
  // A unit that sends 65 bytes for a read block leaves the reader's 66-byte wait to run out.
  // The smallest chip shows it per block as well as the largest, in an eighth of the time.
  constexpr sim::Chip kChip = sim::Chip::CY8C22213;
  const int blocks = sim::BlockCount(kChip);
  ScopedTimerSlack slack(slacks.exact);
  // Indexed by short65: 0 holds the time with 66-byte replies, 1 the time with 65.
  double seconds[2] = {};
  for (const bool short65 : {false, true}) {
    sim::SimOptions options;
    options.chip = kChip;
    options.pace = true;
    options.readReply65 = short65;
    // A new server, core and panel for each pass, so that the two differ in readReply65 alone.
    sim::SimServer server(options);
    CoreState core;
    testing::RecordingPanel panel;
    if (core.link.Open(server.DevicePath(), kFastBaud) != 0) throw std::runtime_error("cannot open");
    const auto start = std::chrono::steady_clock::now();
    ReadCommand(core, panel, panel);
    seconds[short65] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  std::printf("\n65-byte read replies (the wait runs its full budget each block), %s (%d blocks) "
              "at %d:\n",
              sim::ChipName(kChip).c_str(), blocks, kFastBaud);
  // The whole difference is spread over the blocks: 0.64 s more over 32 blocks is 20.0 ms each.
  std::printf("  Read with 66-byte replies %8.3f s\n  Read with 65-byte replies %8.3f s  "
              "(%.1f ms more per block)\n",
              seconds[0], seconds[1], (seconds[1] - seconds[0]) * 1000.0 / blocks);
  std::fflush(stdout);
}

}  // namespace quorvel::bench
