#pragma once

#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "common/display.h"
#include "link/serial_link.h"

namespace quorvel::cli {

// The display on a terminal. A message box becomes a line of text: failures on the error
// stream, others on the output stream; status texts go to the error stream, so that the output
// stream carries only results. The kind of the first failure decides the exit status; a line
// that cannot be written to the output stream is such a failure. Calls may come from any
// thread; output lines never interleave.
class TerminalDisplay : public Display {
 public:
  TerminalDisplay(std::ostream& out, std::ostream& err);

  // Quiet: status texts and success messages are not printed; errors always are.
  void SetQuiet(bool quiet) { quiet_ = quiet; }
  bool Quiet() const { return quiet_; }
  // The output stream carries a file (read -): success messages go to the error stream too.
  void KeepOutputForResults() { resultsOnly_ = true; }

  // From now on a success message is kept back, not shown, until ShowHeldSuccess: a command
  // whose result is a file says it succeeded only once the file is where it belongs.
  void HoldSuccess();
  // Shows the success message kept back, if any, and shows later ones as they come.
  void ShowHeldSuccess();

  // Prints an error line that is not a message box of the core (usage, port details) and
  // records `kind` as the outcome unless an earlier failure set one.
  void Fail(OutcomeKind kind, std::string_view text);
  // A further line under the last message, on the error stream; records nothing.
  void Note(std::string_view text);
  // A result line on the output stream, printed even when quiet.
  void Result(std::string_view text);
  // Bytes as they are on the output stream (a file written to it), even when quiet.
  void Output(std::string_view bytes);

  // Once `link` has refused an exchange to a stop, what the commands still say (no reply) is
  // what the stop made them say: it is not shown, and the run ends with EndInterrupted.
  void WatchInterruption(const SerialLink* link);
  bool Interrupted() const;
  // A signal stopped the run: the exit status is 128 + its number (130 for Ctrl-C, 143 for
  // SIGTERM), as a shell reports a command a signal ended, whatever else happened but a
  // failure of the records, whose status 4 it then is.
  void SetInterruptedBy(int signal);
  // The same, saying where the run stopped, on the error stream.
  void EndInterrupted(int signal, std::string_view text);
  // A signal that came once every chip had had its last exchange: it cut nothing short and
  // every result shown stands, but the run was asked to stop, and its status says so.
  void EndInterruptedAfterResults(int signal);

  // Flushes the output stream; output that never arrived is a failure like any other.
  void CheckOutput();

  // The kind of the first failure, or Success; and the exit status it stands for.
  OutcomeKind Outcome() const;
  int ExitCode() const;
  // Whether anything failed or stopped but the writing of output: what a command that saves
  // what it read goes by, so that a closed pipe never costs the file.
  bool CommandFailed() const;
  // The text of that first failure; without one, the last message shown.
  std::string OutcomeText() const;

  // What the commands show. Status texts go to the error stream, one a line; the progress
  // bar is ProgressDisplay's. A message's text is escaped for the terminal here, so give it
  // unescaped; the texts of Fail, Note and Result are shown as they are, with every name in
  // them escaped by the caller (EscapeForTerminal).
  void ShowMessage(const Message& message) override;
  void SetStatusText(std::string_view text) override;
  void SetProgressMax(int) override {}
  void SetProgressPosition(int) override {}

 private:
  void PrintLine(std::ostream& stream, std::string_view text);
  void Write(std::ostream& stream, std::string_view text, bool line);
  // `ofCommand`: false for output that could not be written, which says nothing of the chip.
  void RecordFailure(OutcomeKind kind, std::string_view text, bool ofCommand = true);

  std::ostream& out_;
  std::ostream& err_;
  mutable std::mutex mutex_;
  static constexpr const char* kLostOutput = "Could not write to standard output";
  static constexpr const char* kLostErrors = "Could not write to standard error";

  bool quiet_ = false;
  bool resultsOnly_ = false;
  bool holdSuccess_ = false;
  std::optional<Message> heldSuccess_;
  const SerialLink* link_ = nullptr;
  int interruptedStatus_ = 0;
  bool commandFailed_ = false;
  bool recordsFailed_ = false;
  OutcomeKind outcome_ = OutcomeKind::Success;
  std::string outcomeText_;
};

}  // namespace quorvel::cli
