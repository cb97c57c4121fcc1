#include "single_unit_face.h"

#include <unistd.h>

#include <iostream>

#include "chip_command_support.h"
#include "common/system_texts.h"
#include "link/port_failure.h"
#include "records_outcome.h"
#include "unit_result.h"

namespace quorvel::cli {

Display* SingleUnitFace::CommandDisplay(int, const DeviceState& device) {
  progress_ = std::make_unique<ProgressDisplay>(
      context_.panel(), device, std::cerr,
      ProgressDisplay::StyleFor(context_.options.quiet, STDERR_FILENO));
  return progress_.get();
}

void SingleUnitFace::OnResult(int, const production::ChipOutcome& outcome) {
  if (progress_) progress_->FinishLine();
  TerminalDisplay& panel = context_.panel();
  // The command's messages, now that its result is kept; a chip in no record says so where its
  // result is read, never as a plain success.
  std::vector<Message> messages = outcome.messages;
  // A chip the run refused before the command began (another type than the job's, an empty
  // socket) was told by no command: it is told here.
  if (messages.empty() && outcome.record.state == production::ChipResultState::Failed)
    messages.push_back({outcome.record.message, std::string(texts::kErrorCaption), outcome.record.kind});
  if (!messages.empty()) messages.back().text = ResultText(outcome, messages.back().text);
  for (const Message& message : messages) panel.ShowMessage(message);
  if (outcome.portError != 0) {
    panel.Note(PortFailureText(outcome.record.port, outcome.devicePath, outcome.portError));
  } else if (outcome.record.state == production::ChipResultState::Failed &&
             outcome.record.kind == OutcomeKind::Link) {
    // The port opened, yet the unit went unanswered: another program may be taking its replies.
    if (const std::string text = PortSharedText(outcome.record.port, outcome.devicePath); !text.empty())
      panel.Note(text);
  }
  if (outcome.verifyFailure) NoteVerifyFailure(panel, *outcome.verifyFailure);
  if (outcome.record.state == production::ChipResultState::Stopped)
    stoppedAt_ = outcome.record.message;
}

void SingleUnitFace::Finish(const production::RunSummary& summary, int signal) {
  ShowRecordsOutcome(context_.panel(), summary);
  if (!stoppedAt_.empty()) {
    context_.panel().EndInterrupted(signal, stoppedAt_);
  } else if (signal != 0) {
    context_.panel().EndInterruptedAfterResults(signal);
  }
}

}  // namespace quorvel::cli
