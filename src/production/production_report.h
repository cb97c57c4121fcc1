#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records_store.h"
#include "tally.h"

namespace quorvel::production {

// The chips of a file, a unit or the whole report: how they ended, and their time.
struct YieldLine {
  std::string name;  // the file path, or "host port" for a unit; empty for the total
  Tally tally;
  int pending = 0;     // a serial number taken with no result: the run ended hard
  double seconds = 0;  // the programming time of the chips with a result, summed

  // The chips with a result: passed, failed, stopped or refused.
  int Chips() const { return tally.Chips(); }
  double SecondsPerChip() const { return Chips() ? seconds / Chips() : 0; }
};

struct FailureGroup {
  std::string message;
  OutcomeKind kind = OutcomeKind::Chip;
  int count = 0;
};

// Numbers first..last of one sequence: two products' sequences may hand out the same numbers.
struct SerialRange {
  std::string sequence;
  std::int64_t first = 0;
  std::int64_t last = 0;
};

// A number handed out that is on no good chip: its chip failed or stopped, or no result came.
struct SerialGap {
  std::string sequence;
  std::int64_t serial = 0;
  ChipResultState state = ChipResultState::Failed;
  std::string message;
};

struct ProductionReport {
  YieldLine total;
  std::vector<YieldLine> byFile;  // in the order first seen
  std::vector<YieldLine> byUnit;
  // Only when some run had one: "line-a (job checksum 086ca620)", the lot, the operator;
  // "none" for the runs without.
  std::vector<YieldLine> byJob;
  std::vector<YieldLine> byLot;
  std::vector<YieldLine> byOperator;
  std::vector<FailureGroup> failures;  // the failed chips by message, most frequent first (not the refused)
  // By sequence name, then number.
  std::vector<SerialRange> serialsHandedOut;  // the numbers taken, as ranges
  std::vector<SerialRange> serialsPassed;     // the numbers on chips that passed
  std::vector<SerialGap> serialGaps;          // taken, but on no good chip
};

// The report over these records, oldest first as the store returns them.
ProductionReport BuildReport(const std::vector<ChipRecord>& records);

// "1-4, 6, 9-12"; the numbers of several sequences each after its name:
// "blink 1-4; fan-control 1-2, 7".
std::string RangesText(const std::vector<SerialRange>& ranges);

// A gap's number as the report names it: with its sequence where there are several.
std::string SerialText(const SerialGap& gap, const std::vector<SerialRange>& handedOut);

}  // namespace quorvel::production
