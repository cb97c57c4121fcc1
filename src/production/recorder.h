#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "records_store.h"

namespace quorvel::production {

// The one writer of a run's records: the run itself, the serial numbers it hands out and
// each chip's result, all through one store. Without a store (none could be had) it records
// nothing and says so in its description. Shared by every unit of a run; the store locks.
class Recorder {
 public:
  explicit Recorder(RecordsStore* store) : store_(store) {}

  bool Recording() const { return store_ != nullptr; }
  // Where the records go, as the user may be shown it.
  std::string Description() const;

  // Each throws RecordsError when the store cannot do it.
  void BeginRun(const RunInfo& run);
  // SerialsUsedUp once the sequence has handed out its last number.
  std::int64_t TakeSerial(std::string_view port, const SerialSequence& sequence);
  void Record(const ChipResult& result);

 private:
  RecordsStore* store_;
  std::int64_t runId_ = 0;
};

}  // namespace quorvel::production
