#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/outcome.h"
#include "run_engine.h"

namespace quorvel::cli {

// One unit's chip as a gang's table, its JSON and the production log show it.
struct UnitResult {
  std::string port;
  std::string chip;  // empty when the chip was not identified
  bool succeeded = false;
  OutcomeKind outcome = OutcomeKind::Success;  // the kind of the first failure shown
  bool stopped = false;                        // a stop ended it part way
  std::string result;                          // what it said, errors first
  std::optional<std::uint16_t> fileChecksum;
  std::optional<std::uint16_t> chipChecksum;
  double seconds = 0;
};

inline UnitResult ResultOf(const production::ChipOutcome& outcome,
                           std::optional<std::uint16_t> fileChecksum) {
  const production::ChipResult& record = outcome.record;
  UnitResult result;
  result.port = record.port;
  result.chip = record.chip;
  result.succeeded = record.state == production::ChipResultState::Passed;
  result.outcome = record.kind;
  result.stopped = record.state == production::ChipResultState::Stopped;
  result.result = record.message;
  // Never a plain result: the operator must know this chip is in no record.
  if (outcome.recorded == production::Recorded::NotRecorded)
    result.result += record.state == production::ChipResultState::Passed ? " (passed, not recorded)"
                                                                           : " (failed, not recorded)";
  result.fileChecksum = fileChecksum;
  result.chipChecksum = record.chipChecksum;
  result.seconds = record.seconds;
  return result;
}

}  // namespace quorvel::cli
