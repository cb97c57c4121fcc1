#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records_store.h"

namespace quorvel::production {

// How many chips of a file, a unit or the whole report passed and failed, and their time.
struct YieldLine {
  std::string name;  // the file path, or "host port" for a unit; empty for the total
  int passed = 0;
  int failed = 0;   // failed, and stopped part way
  int pending = 0;  // a serial number taken with no result: the run ended hard
  double seconds = 0;  // the chips' programming time, summed

  int Chips() const { return passed + failed; }
  double Yield() const { return Chips() ? static_cast<double>(passed) / Chips() : 0; }
  double SecondsPerChip() const { return Chips() ? seconds / Chips() : 0; }
};

struct FailureGroup {
  std::string message;
  std::string kind;
  int count = 0;
};

struct SerialRange {
  std::int64_t first = 0;
  std::int64_t last = 0;
};

// A number handed out that is on no good chip: its chip failed or stopped, or no result came.
struct SerialGap {
  std::int64_t serial = 0;
  ChipResultState state = ChipResultState::Failed;
  std::string message;
};

struct ProductionReport {
  YieldLine total;
  std::vector<YieldLine> byFile;  // in the order first seen
  std::vector<YieldLine> byUnit;
  std::vector<FailureGroup> failures;  // most frequent first
  std::vector<SerialRange> serialsHandedOut;  // the numbers taken, as ranges
  std::vector<SerialRange> serialsPassed;     // the numbers on chips that passed
  std::vector<SerialGap> serialGaps;          // taken, but on no good chip
};

// The report over these records, oldest first as the store returns them.
ProductionReport BuildReport(const std::vector<ChipRecord>& records);

// "1-4, 6, 9-12".
std::string RangesText(const std::vector<SerialRange>& ranges);

}  // namespace quorvel::production
