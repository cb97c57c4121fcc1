#pragma once

#include "run_engine.h"

namespace quorvel::cli {

// How `program` shows a run of the engine: one unit as the desktop's Program does, a gang's
// board and table, or a production line's board. A face only shows; the engine programs and
// records.
class ProgramFace {
 public:
  virtual ~ProgramFace() = default;
  // What the face shows while the run goes on; the engine's units call it on their threads.
  virtual production::RunObserver& Observer() = 0;
  // The run is recorded and about to start.
  virtual void Started() {}
  // The run has ended: its counts, and the signal that stopped it (0: none).
  virtual void Finish(const production::RunSummary& summary, int signal) = 0;
};

}  // namespace quorvel::cli
