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
  // Chips whose result is in neither the records nor their journal (the disk refused both),
  // counted apart from the recorded ones so that no face shows them as a plain result: the
  // ones that passed, and the others (failed or stopped: not passed).
  int passedNotRecorded = 0;
  int failedNotRecorded = 0;

  // A number only taken has no result yet, and counts nowhere.
  void Add(ChipResultState state);
  void AddNotRecorded(ChipResultState state);
  void Add(const Tally& other);

  int Decided() const { return passed + failed; }
  int NotRecorded() const { return passedNotRecorded + failedNotRecorded; }
  // passed / (passed + failed), 0..1; none before any chip passed or failed.
  std::optional<double> Yield() const;
};

}  // namespace quorvel::production
