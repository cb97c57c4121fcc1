#pragma once

#include <optional>

#include "records_store.h"

namespace quorvel::production {

// How many chips passed, failed, were stopped part way, and were refused. The one yield rule
// of every face (the CLI's summary, report, the station's header, tiles and Report tab): passed
// out of the chips that passed or failed. A stopped chip was neither, and a refused one failed
// through no fault of its own, so each is counted and shown apart.
// A failure of kind file is the file's: its image cannot go onto the chip (it does not fit), so
// the chip was refused before anything was erased.
bool IsRefusal(ChipResultState state, OutcomeKind kind);

struct Tally {
  int passed = 0;
  int failed = 0;
  int stopped = 0;
  // Failed before anything was erased because the file's image cannot go onto the chip (it
  // does not fit): the records keep it as failed, of kind file.
  int refused = 0;
  // Chips whose result is in neither the records nor their journal (the disk refused both),
  // counted apart from the recorded ones so that no face shows them as a plain result: the
  // ones that passed, and the others (failed or stopped: not passed).
  int passedNotRecorded = 0;
  int failedNotRecorded = 0;

  // A number only taken has no result yet, and counts nowhere.
  void Add(ChipResultState state, OutcomeKind kind);
  void AddNotRecorded(ChipResultState state);
  void Add(const Tally& other);

  int Decided() const { return passed + failed; }
  int NotRecorded() const { return passedNotRecorded + failedNotRecorded; }
  // Every chip with a recorded result.
  int Chips() const { return Decided() + stopped + refused; }
  // passed / (passed + failed), 0..1; none before any chip passed or failed.
  std::optional<double> Yield() const;
};

}  // namespace quorvel::production
