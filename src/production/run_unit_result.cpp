/*
 * Turns the end of a chip or of a unit into what the view, the tally, the records and the observer
 * see. EndProgrammed chooses between a chip's result, which goes through Finish, and the unit's
 * own end in EndUnit, which records and counts nothing. Finish must have the record filled in
 * before it hands it to the recorder, and counts the chip by whether it could be kept. While a
 * command runs, ViewForwarder feeds its steps and progress into the same view.
 */
#include "run_unit.h"

#include "chip_programmer.h"
#include "device/identification.h"
#include "record_fields.h"

namespace quorvel::production {

void RunEngine::Unit::FailUnidentified() {
  view_.chip.clear();
  view_.serial.reset();
  view_.expectedChecksum.reset();
  ChipOutcome outcome;
  outcome.devicePath = port_.devicePath;
  // The start is the present moment, so the recorded duration is close to zero.
  Finish(outcome, Clock::now(), OutcomeKind::Chip, CouldNotIdentifyMessage(core_.device).text);
}

void RunEngine::Unit::EndUnit(const Hold& hold) {
  view_.phase = UnitPhase::Ended;
  view_.kind = hold.kind;
  view_.message = hold.message;
  Publish();
}

void RunEngine::Unit::ViewForwarder::OnStatus(int, std::string_view text) {
  unit_.view_.step = std::string(text);
  // Without this reset, a new step's first position of 0 would look to OnProgress like the end of
  // a loop.
  unit_.view_.position = 0;
  unit_.view_.max = 0;
  unit_.run_.observer_.OnStatus(unit_.index_, text);
  unit_.Publish();
}

void RunEngine::Unit::ViewForwarder::OnProgress(int, int position, int max) {
  UnitView& view = unit_.view_;
  // A loop reports the block it starts; the position falls back to 0 when it ends.
  view.position = position == 0 && view.position > 0 ? view.max : position;
  view.max = max;
  unit_.run_.observer_.OnProgress(unit_.index_, position, max);
  unit_.Publish();
}

void RunEngine::Unit::EndProgrammed(ChipOutcome& outcome, Clock::time_point start, ProgrammedChip& programmed,
                                    const std::optional<Hold>& hold) {
  // An interrupted command skips the hold and ends below as stopped. A hold with neither result
  // nor message leaves the view alone, as the run reports its own end.
  if (hold && !programmed.interrupted) {
    if (hold->result) {
      Finish(outcome, start, hold->kind, hold->message);
    } else if (!hold->message.empty()) {
      EndUnit(*hold);
    }
    return;
  }
  // An empty name keeps the one found earlier.
  if (!programmed.chip.empty()) outcome.record.chip = view_.chip = programmed.chip;
  outcome.record.chipChecksum = programmed.chipChecksum;
  outcome.messages = std::move(programmed.messages);
  outcome.verifyFailure = programmed.verifyFailure;
  Finish(outcome, start, programmed.outcome, programmed.result, programmed.interrupted);
}

void RunEngine::Unit::Finish(ChipOutcome& outcome, Clock::time_point start, OutcomeKind kind,
                             const std::string& message, bool stopped) {
  ChipResult& result = outcome.record;
  if (result.port.empty()) result.port = port_.port;
  // A stop outranks the kind: even with Success the chip counts as stopped.
  const bool passed = kind == OutcomeKind::Success && !stopped;
  result.state = stopped  ? ChipResultState::Stopped
                 : passed ? ChipResultState::Passed
                          : ChipResultState::Failed;
  result.kind = kind;
  result.message = message;
  result.time = UtcNow();
  result.seconds = SecondsSince(start);
  // A result the store cannot take waits in the journal; one that cannot be kept even there
  // (nor in records that could not be opened) ends the run: the line must not program chips
  // it cannot account for.
  run_.AwaitRun();  // the result goes into its run
  outcome.recorded = run_.recorder_.Record(result, outcome.notRecordedWhy);
  if (outcome.recorded == Recorded::Journaled) run_.RecordsAway();
  if (outcome.recorded == Recorded::NotRecorded) run_.FailRecords(outcome.notRecordedWhy);
  // A journaled result counts as recorded; only one kept nowhere goes into the not-recorded
  // counts.
  view_.recorded = outcome.recorded != Recorded::NotRecorded;
  if (view_.recorded) {
    tally_.Add(result.state, result.kind);
  } else {
    tally_.AddNotRecorded(result.state);
  }
  ShowCounts();
  view_.phase = stopped ? UnitPhase::Stopped : passed ? UnitPhase::Passed : UnitPhase::Failed;
  view_.kind = kind;
  view_.message = message;
  view_.step.clear();
  Publish();
  run_.observer_.OnResult(index_, outcome);
}

// Only fills the view; the caller publishes it.
void RunEngine::Unit::ShowCounts() {
  view_.passed = tally_.passed;
  view_.failed = tally_.failed;
  view_.stopped = tally_.stopped;
  view_.refused = tally_.refused;
  view_.passedNotRecorded = tally_.passedNotRecorded;
  view_.failedNotRecorded = tally_.failedNotRecorded;
}

}  // namespace quorvel::production
