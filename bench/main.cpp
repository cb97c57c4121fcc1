// quorvel-bench: how close Program, Read and Verify come to the serial line and to a client
// that does nothing but the exchanges. Prints figures; asserts nothing.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "paced_unit.h"
#include "tables.h"

namespace {

using namespace quorvel::bench;

struct Section {
  const char* name;
  const char* what;
  void (*run)(const TimerSlacks&);
};

constexpr Section kSections[] = {
    {"commands", "every chip and speed, Quorvel beside the floor client", CommandTable},
    {"setups", "the 256-block chip at 115200 in and out of process, both timer slacks", SetupTable},
    {"user", "the smallest and the largest chip, core and quorvel-cli, medians of 7", UserTable},
    {"latency", "the 256-block chip with 0, 1 and 2 ms of reply latency", LatencyTable},
    {"short-read", "65-byte read replies", ShortReadTable},
    {"gang", "quorvel-cli programming 1 to 64 simulated units beside the floor, medians of 5", GangTable},
    {"startup", "exec to the first byte on the wire", StartupTable},
};

void Usage(FILE* to) {
  std::fprintf(to, "usage: quorvel-bench [SECTION...]   (none: all, in this order)\n");
  for (const Section& s : kSections) std::fprintf(to, "  %-11s %s\n", s.name, s.what);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<const Section*> chosen;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      Usage(stdout);
      return 0;
    }
    const Section* found = nullptr;
    for (const Section& s : kSections)
      if (std::strcmp(argv[i], s.name) == 0) found = &s;
    if (!found) {
      std::fprintf(stderr, "quorvel-bench: no section \"%s\"\n", argv[i]);
      Usage(stderr);
      return 2;
    }
    chosen.push_back(found);
  }
  if (chosen.empty())
    for (const Section& s : kSections) chosen.push_back(&s);

  // What the bench was started with is what the system gives a program.
  const TimerSlacks slacks{.exact = 1, .system = CurrentTimerSlack()};
  try {
    for (const Section* s : chosen) s->run(slacks);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorvel-bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
