/*
 * Sends lines and raw bytes to an output and an error stream and works out the exit status from
 * what went wrong. Writes are flushed and checked, and a stream that fails counts as a File
 * failure but not as a failure of the command. The first failure recorded stays the outcome, while
 * an interruption by a signal overrides it in ExitCode. The lock is held for one write or one
 * state change at a time, not across calls between methods.
 */
#include "terminal_panel.h"

#include <cerrno>
#include <cstring>

#include "exit_codes.h"

namespace quorvel::cli {

TerminalPanel::TerminalPanel(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

void TerminalPanel::PrintLine(std::ostream& stream, std::string_view text) {
  Write(stream, text, true);
}

void TerminalPanel::Output(std::string_view bytes) { Write(out_, bytes, false); }

void TerminalPanel::Write(std::ostream& stream, std::string_view text, bool line) {
  bool lost = false;
  {
    // The lock covers text, line break and flush together, so lines from two threads cannot mix.
    std::lock_guard lock(mutex_);
    if (!stream) return;  // already reported
    stream << text;
    if (line) stream << '\n';
    stream << std::flush;
    lost = !stream;
  }
  // A result that never arrived (a full disk, a closed pipe) is a failure, as in coreutils.
  if (lost) {
    const std::string reason = std::strerror(errno);
    const std::string failure = std::string(&stream == &out_ ? kLostOutput : kLostErrors) +
                                ": " + reason;
    // PrintLine locks again, so this has to stay outside the locked block above.
    if (&stream == &out_) PrintLine(err_, failure);
    RecordFailure(OutcomeKind::File, failure, false);
  }
}

void TerminalPanel::CheckOutput() {
  {
    std::lock_guard lock(mutex_);
    // A stream already in a failed state is passed over; only a flush that fails now is reported.
    if (!out_ || (out_ << std::flush)) return;
  }
  const std::string failure = std::string(kLostOutput) + ": " + std::strerror(errno);
  PrintLine(err_, failure);
  RecordFailure(OutcomeKind::File, failure, false);
}

void TerminalPanel::RecordFailure(OutcomeKind kind, std::string_view text, bool ofCommand) {
  std::lock_guard lock(mutex_);
  if (ofCommand) commandFailed_ = true;
  // Later failures leave kind and text alone: a File failure followed by a Chip failure stays
  // File.
  if (outcome_ != OutcomeKind::Success) return;
  outcome_ = kind;
  outcomeText_ = std::string(text);
}

std::string TerminalPanel::OutcomeText() const {
  std::lock_guard lock(mutex_);
  return outcomeText_;
}

OutcomeKind TerminalPanel::Outcome() const {
  std::lock_guard lock(mutex_);
  return outcome_;
}

int TerminalPanel::ExitCode() const {
  {
    std::lock_guard lock(mutex_);
    if (interruptedStatus_ != 0) return interruptedStatus_;
  }
  return ExitCodeFor(Outcome());
}

void TerminalPanel::WatchInterruption(const SerialLink* link) { link_ = link; }

// Only the watched link decides this: with no link set it is false, even after SetInterruptedBy.
bool TerminalPanel::Interrupted() const { return link_ && link_->Interrupted(); }

bool TerminalPanel::CommandFailed() const {
  std::lock_guard lock(mutex_);
  return commandFailed_ || interruptedStatus_ != 0;
}

void TerminalPanel::SetInterruptedBy(int signal) {
  std::lock_guard lock(mutex_);
  interruptedStatus_ = 128 + signal;
}

void TerminalPanel::EndInterrupted(int signal, std::string_view text) {
  // Goes through PrintLine because ShowMessage and SetStatusText drop their text once the link is
  // interrupted.
  PrintLine(err_, text);
  SetInterruptedBy(signal);
}

void TerminalPanel::ShowMessage(const Message& message) {
  if (Interrupted()) return;
  if (message.IsFailure()) {
    PrintLine(err_, message.text);
    RecordFailure(message.kind, message.text);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    // The last success message is kept for OutcomeText, but it never covers the text of a failure.
    if (outcome_ == OutcomeKind::Success) outcomeText_ = message.text;
  }
  if (!quiet_) PrintLine(resultsOnly_ ? err_ : out_, message.text);
}

void TerminalPanel::Fail(OutcomeKind kind, std::string_view text) {
  PrintLine(err_, text);
  RecordFailure(kind, text);
}

void TerminalPanel::Note(std::string_view text) { PrintLine(err_, text); }

void TerminalPanel::Result(std::string_view text) { PrintLine(out_, text); }

void TerminalPanel::SetStatusText(std::string_view text) {
  if (Interrupted()) return;
  if (!quiet_) PrintLine(err_, text);
}

}  // namespace quorvel::cli
