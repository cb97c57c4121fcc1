// quorvel-bench-floor SCRIPT PORT...: the floor client as a program of its own, so that the
// bench can start and time it as it starts and times quorvel-cli. It reads the exchange script
// the bench wrote, opens each port raw at 115200, makes the script's exchanges on every port at
// once (a thread a port, as a gang is programmed) and exits: 0 when every unit answered every
// exchange, 1 when one did not, 2 on a wrong call or script.
#include <cstdio>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "floor_client.h"
#include "script_file.h"

namespace {

constexpr int kBaud = 115200;

bool RunOn(const char* port, const quorvel::bench::ExchangeScript& script) {
  try {
    quorvel::bench::FloorClient floor(port, kBaud);
    if (floor.Run(script)) return true;
    std::fprintf(stderr, "quorvel-bench-floor: %s: a reply did not come\n", port);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorvel-bench-floor: %s\n", e.what());
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: quorvel-bench-floor SCRIPT PORT...\n");
    return 2;
  }
  const auto script = quorvel::bench::ReadScriptFile(argv[1]);
  if (!script) {
    std::fprintf(stderr, "quorvel-bench-floor: %s is no exchange script\n", argv[1]);
    return 2;
  }
  // One port is served on the main thread: a single unit's floor starts no thread.
  if (argc == 3) return RunOn(argv[2], *script) ? 0 : 1;
  std::vector<char> succeeded(static_cast<std::size_t>(argc - 2), 0);
  {
    std::vector<std::jthread> threads;
    for (int i = 2; i < argc; ++i)
      threads.emplace_back([&, i] { succeeded[static_cast<std::size_t>(i - 2)] = RunOn(argv[i], *script); });
  }
  for (const char ok : succeeded)
    if (!ok) return 1;
  return 0;
}
