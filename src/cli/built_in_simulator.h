#pragma once

#include <filesystem>
#include <string>

#include "sim_server.h"

namespace quorvel::cli {

// The simulated unit --simulate puts behind a COM name. Its chip outlives one run of
// quorvel-cli, as a real chip in a real socket does: flash and protection are kept in the
// user's cache folder ($XDG_CACHE_HOME/quorvel, else ~/.cache/quorvel), one file per COM name
// and chip, so that `--simulate program x.hex` and then `--simulate read y.hex` read back what
// was programmed.
class BuiltInSimulator {
 public:
  // `chipName` as --simulate gave it; the kept chip, when there is one, goes into the socket.
  // `pace`: bytes take their time at the line's speed, as under the desktop program's
  // --simulate. Throws what the simulator throws when it cannot start.
  BuiltInSimulator(const std::string& chipName, const std::string& comName, bool pace);

  sim::SimServer& Unit() { return unit_; }

  // Keeps the chip for the next run. False, with `error` set, when it cannot.
  bool KeepChip(std::string& error) const;

 private:
  void Restore();

  sim::SimServer unit_;
  std::filesystem::path file_;  // empty: nothing to keep (no chip, or no home folder)
};

}  // namespace quorvel::cli
