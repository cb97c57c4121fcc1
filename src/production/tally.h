#pragma once

#include <optional>

#include "records_store.h"

namespace quorvel::production {

// How many chips passed, failed, and were stopped part way. The one yield rule of every face
// (the CLI's summary, report, the station's header, tiles and Report tab): passed out of the
// chips that passed or failed. A stopped chip was neither, so it is counted and shown apart.
struct Tally {
  int passed = 0;
  int failed = 0;
  int stopped = 0;

  // A number only taken has no result yet, and counts nowhere.
  void Add(ChipResultState state);
  void Add(const Tally& other);

  int Decided() const { return passed + failed; }
  // passed / (passed + failed), 0..1; none before any chip passed or failed.
  std::optional<double> Yield() const;
};

}  // namespace quorvel::production
