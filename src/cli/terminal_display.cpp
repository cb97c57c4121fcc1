#include "terminal_display.h"

#include <cerrno>
#include <cstring>

#include "common/system_texts.h"
#include "common/terminal_text.h"
#include "exit_codes.h"

namespace quorvel::cli {

TerminalDisplay::TerminalDisplay(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

void TerminalDisplay::PrintLine(std::ostream& stream, std::string_view text) {
  Write(stream, text, true);
}

void TerminalDisplay::Output(std::string_view bytes) { Write(out_, bytes, false); }

void TerminalDisplay::Write(std::ostream& stream, std::string_view text, bool line) {
  bool lost = false;
  {
    std::lock_guard lock(mutex_);
    if (!stream) return;  // already reported
    stream << text;
    if (line) stream << '\n';
    // Flushed at once, so that a failed write shows here and not at some later call.
    stream << std::flush;
    lost = !stream;
  }
  // A result that never arrived (a full disk, a closed pipe) is a failure, as in coreutils.
  if (lost) {
    const std::string reason = std::strerror(errno);
    const std::string failure = std::string(&stream == &out_ ? kLostOutput : kLostErrors) +
                                ": " + reason;
    // Only lost output is told on err_. When err_ itself is lost nothing more is printed, so this
    // nested call goes no deeper.
    if (&stream == &out_) PrintLine(err_, failure);
    RecordFailure(OutcomeKind::File, failure, false);
  }
}

void TerminalDisplay::CheckOutput() {
  {
    std::lock_guard lock(mutex_);
    if (!out_ || (out_ << std::flush)) return;
  }
  const std::string failure = std::string(kLostOutput) + ": " + std::strerror(errno);
  PrintLine(err_, failure);
  RecordFailure(OutcomeKind::File, failure, false);
}

void TerminalDisplay::RecordFailure(OutcomeKind kind, std::string_view text, bool ofCommand) {
  std::lock_guard lock(mutex_);
  if (ofCommand) commandFailed_ = true;
  if (kind == OutcomeKind::Records) recordsFailed_ = true;
  if (outcome_ != OutcomeKind::Success) return;
  outcome_ = kind;
  outcomeText_ = std::string(text);
}

std::string TerminalDisplay::OutcomeText() const {
  std::lock_guard lock(mutex_);
  return outcomeText_;
}

OutcomeKind TerminalDisplay::Outcome() const {
  std::lock_guard lock(mutex_);
  return outcome_;
}

int TerminalDisplay::ExitCode() const {
  {
    std::lock_guard lock(mutex_);
    // Records left short (results waiting in the journal, or kept nowhere) are what a script
    // must hear of, more than the stop.
    if (interruptedStatus_ != 0) return recordsFailed_ ? ExitCodeFor(OutcomeKind::Records) : interruptedStatus_;
  }
  return ExitCodeFor(Outcome());
}

void TerminalDisplay::WatchInterruption(const SerialLink* link) { link_ = link; }

bool TerminalDisplay::Interrupted() const { return link_ && link_->Interrupted(); }

bool TerminalDisplay::CommandFailed() const {
  std::lock_guard lock(mutex_);
  return commandFailed_ || interruptedStatus_ != 0;
}

void TerminalDisplay::SetInterruptedBy(int signal) {
  std::lock_guard lock(mutex_);
  interruptedStatus_ = 128 + signal;
}

void TerminalDisplay::EndInterrupted(int signal, std::string_view text) {
  PrintLine(err_, text);
  SetInterruptedBy(signal);
}

void TerminalDisplay::EndInterruptedAfterResults(int signal) {
  EndInterrupted(signal, std::string(texts::kInterrupted) +
                             " after the last exchange with the unit: every result shown is kept");
}

void TerminalDisplay::ShowMessage(const Message& message) {
  if (Interrupted()) return;
  // The core's messages hold names as they are ("Could not save NAME: ..."); a terminal gets
  // them escaped.
  const std::string shown = EscapeForTerminal(message.text);
  if (message.IsFailure()) {
    PrintLine(err_, shown);
    RecordFailure(message.kind, message.text);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    if (holdSuccess_) {
      heldSuccess_ = message;
      return;
    }
    if (outcome_ == OutcomeKind::Success) outcomeText_ = message.text;
  }
  if (!quiet_) PrintLine(resultsOnly_ ? err_ : out_, shown);
}

void TerminalDisplay::HoldSuccess() {
  std::lock_guard lock(mutex_);
  holdSuccess_ = true;
}

void TerminalDisplay::ShowHeldSuccess() {
  std::optional<Message> held;
  {
    std::lock_guard lock(mutex_);
    holdSuccess_ = false;
    held.swap(heldSuccess_);
  }
  if (held) ShowMessage(*held);
}

void TerminalDisplay::Fail(OutcomeKind kind, std::string_view text) {
  PrintLine(err_, text);
  RecordFailure(kind, text);
}

void TerminalDisplay::Note(std::string_view text) { PrintLine(err_, text); }

void TerminalDisplay::Result(std::string_view text) { PrintLine(out_, text); }

void TerminalDisplay::SetStatusText(std::string_view text) {
  if (Interrupted()) return;
  if (!quiet_) PrintLine(err_, text);
}

}  // namespace quorvel::cli
