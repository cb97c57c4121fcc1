#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/outcome.h"
#include "run_observer.h"

namespace quorvel::cli {

// One unit's chip as a gang's table, its JSON and the production log show it.
struct UnitResult {
  std::string port;
  std::string chip;  // empty when the chip was not identified
  bool succeeded = false;
  OutcomeKind outcome = OutcomeKind::Success;  // the kind of the first failure shown
  bool stopped = false;                        // a stop ended it part way
  std::string result;                          // what it said, errors first
  production::Recorded recorded = production::Recorded::NotRecorded;
  std::optional<std::uint16_t> fileChecksum;
  std::optional<std::uint16_t> chipChecksum;
  double seconds = 0;
};

// A result's text as every face shows it: never a plain result for a chip that is in no
// record, so that the operator knows it.
inline std::string ResultText(const production::ChipOutcome& outcome, std::string text) {
  if (outcome.recorded != production::Recorded::NotRecorded) return text;
  switch (outcome.record.state) {
    case production::ChipResultState::Passed: return text + " (passed, not recorded)";
    case production::ChipResultState::Stopped: return text + " (stopped, not recorded)";
    default: return text + " (failed, not recorded)";
  }
}

inline UnitResult ResultOf(const production::ChipOutcome& outcome,
                           std::optional<std::uint16_t> fileChecksum) {
  const production::ChipResult& record = outcome.record;
  UnitResult result;
  result.port = record.port;
  result.chip = record.chip;
  result.succeeded = record.state == production::ChipResultState::Passed;
  result.outcome = record.kind;
  result.stopped = record.state == production::ChipResultState::Stopped;
  result.result = ResultText(outcome, record.message);
  result.recorded = outcome.recorded;
  result.fileChecksum = fileChecksum;
  result.chipChecksum = record.chipChecksum;
  result.seconds = record.seconds;
  return result;
}

}  // namespace quorvel::cli
