// quorvel-cli programming a gang of simulated units at once, as a production line runs it.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <stdlib.h>

#include "child_process.h"
#include "example_image.h"
#include "tables.h"

namespace quorvel::bench {

void GangTable(const TimerSlacks& slacks) {
  constexpr int kBaud = 115200;
  const auto& example = examples::ExampleImages().back();
  char pattern[] = "/tmp/quorvel-bench-gang-XXXXXX";
  if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  const std::filesystem::path folder = pattern;
  const std::string file = (folder / "image.hex").string();
  { std::ofstream(file, std::ios::binary) << examples::BuildExampleHex(example); }

  std::printf("\nGang programming: quorvel-cli --simulate --simulate-pace --baud %d --port SIM1 .. "
              "--port SIMn\nprogram %s (%s), a process of its own with the system's timer slack; "
              "time from start to exit\n\n",
              kBaud, std::string(example.fileName).c_str(), std::string(example.chip).c_str());
  std::printf("%6s %9s %12s %8s %9s\n", "units", "time s", "vs one unit", "CPU s", "peak MB");
  double single = 0;
  for (const int count : {1, 2, 4, 8, 16, 32, 64}) {
    std::vector<std::string> args{"--simulate", "--simulate-pace", "--baud", std::to_string(kBaud)};
    for (int unit = 1; unit <= count; ++unit) args.insert(args.end(), {"--port", "SIM" + std::to_string(unit)});
    args.insert(args.end(), {"program", file});
    // Each run starts from fresh chips, kept in a folder of the bench's own.
    const std::filesystem::path cache = folder / ("cache-" + std::to_string(count));
    ChildProcess cli(QUORVEL_CLI_PATH, args,
                     {.timerSlackNanos = slacks.system,
                      .environment = {"XDG_CACHE_HOME=" + cache.string()},
                      .workingDirectory = folder.string()});
    const ChildExit exit = cli.Wait();
    if (count == 1) single = exit.seconds;
    std::printf("%6d %9.3f %12.3f %8.2f %9.1f%s\n", count, exit.seconds, exit.seconds / single,
                exit.cpuSeconds, exit.peakKilobytes / 1024.0, exit.status == 0 ? "" : "  FAILED");
    if (exit.status != 0) std::fprintf(stderr, "%s", exit.err.c_str());
    std::fflush(stdout);
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

}  // namespace quorvel::bench
