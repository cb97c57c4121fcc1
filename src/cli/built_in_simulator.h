#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "sim_server.h"

namespace quorvel::cli {

// The simulated chip's cache cannot be used: its folder is not this user's private one, or
// what is kept there is no chip of this kind.
class ChipCacheError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The simulated unit --simulate puts behind a COM name. Its chip outlives one run of
// quorvel-cli, as a real chip in a real socket does: flash and protection are kept in the
// user's private cache folder ($XDG_CACHE_HOME/quorvel, else ~/.cache/quorvel, 0700), one
// file per COM name and chip, so that `--simulate program x.hex` and then
// `--simulate read y.hex` read back what was programmed. A chip taken out of the socket (the
// simulated operator's, under --auto) leaves nothing kept: the next run gets a fresh one.
class BuiltInSimulator {
 public:
  // `chipName` as --simulate gave it; the kept chip, when there is one, goes into the socket.
  // `pace`: bytes take their time at the line's speed, as under the desktop program's
  // --simulate. Throws ChipCacheError when the cache cannot be used, and what the simulator
  // throws when it cannot start. A kept file of our own that is no whole chip is set aside
  // (SetAside says so) and the socket gets an erased chip, so that one damaged file never
  // stops every later run.
  BuiltInSimulator(const std::string& chipName, const std::string& comName, bool pace);

  sim::SimServer& Unit() { return unit_; }

  // What became of a damaged kept chip, for the user; empty when none was found.
  const std::string& SetAside() const { return setAside_; }

  // Keeps the chip for the next run. False, with `error` set, when it cannot.
  bool KeepChip(std::string& error) const;

 private:
  void Restore(sim::Chip chip);
  void SetAsideDamaged(sim::Chip chip);

  sim::SimServer unit_;
  std::filesystem::path file_;  // empty: nothing to keep (an empty socket)
  std::size_t size_ = 0;        // the kept file's size: the chip's flash and its protection
  std::string setAside_;
};

}  // namespace quorvel::cli
