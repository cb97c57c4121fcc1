#pragma once

#include <string>
#include <string_view>

namespace quorvel {

// What a message reports, named where it is raised. A face decides by this, never by the
// words: the CLI's exit status, a gang unit's success, a display's "failed".
enum class OutcomeKind {
  Success,  // the command did what was asked
  Chip,     // the chip was not identified, refused a command or differed
  File,     // a file could not be read or written: a HEX file, conf.inf, a firmware file
  Link,     // the port could not be opened, or the programmer unit did not answer
  Usage,    // the request itself cannot be carried out as given
  Records,  // the production records could not be opened, read or written
};

// A message box: its text, its caption and the kind of outcome it reports.
struct Message {
  std::string text;
  std::string caption;
  OutcomeKind kind = OutcomeKind::Success;

  bool IsFailure() const { return kind != OutcomeKind::Success; }
};

// A message whose words never change, named once (common/system_texts.h).
struct FixedMessage {
  std::string_view text;
  std::string_view caption;
  OutcomeKind kind;

  operator Message() const { return {std::string(text), std::string(caption), kind}; }
};

}  // namespace quorvel
