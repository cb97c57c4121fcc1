// quorvel-bench-floor-identify PORT: the floor client as a process of its own, making the one
// identify exchange, so that the start-up table can time a minimal program's exec to its first
// byte beside quorvel-cli's. Exit 0 when the unit answered.
#include <cstdio>
#include <exception>

#include "floor_client.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quorvel-bench-floor-identify PORT\n");
    return 2;
  }
  try {
    quorvel::bench::FloorClient floor(argv[1], 115200);
    return floor.Run(quorvel::bench::IdentifyScript()) ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorvel-bench-floor-identify: %s\n", e.what());
    return 1;
  }
}
