/*
 * Turns a fault's text into a Fault by cutting it at its separators: first '@', then ':' in the
 * left part, then '#' and '/' in the right part, until a bare kind and a bare command are left to
 * look up. The parser and the help text read the same two tables, so a new row reaches both. A
 * text that does not fit ends in std::invalid_argument, with the whole text quoted in the message.
 */
#include "fault_spec.h"

#include <charconv>
#include <optional>
#include <stdexcept>

namespace quorvel::sim {

namespace {

struct Named {
  const char* name;
  char command;
};

constexpr Named kCommands[] = {
    {"identify", 'c'},        {"reset", 'K'},
    {"read", 'X'},            {"write", 'x'},
    {"erase", 'z'},           {"secure", 'w'},
    {"checksum", 'W'},        {"speed", 'O'},
    {"device-type", 'i'},     {"software-version", 's'},
    {"hardware-version", 'v'}, {"firmware-start", kFirmwareStartCommand},
    {"firmware-line", kFirmwareLineCommand},
};

struct NamedKind {
  const char* name;
  FaultKind kind;
};

constexpr NamedKind kKinds[] = {
    {"no-reply", FaultKind::NoReply},     {"wrong-reply", FaultKind::WrongReply},
    {"late-reply", FaultKind::LateReply}, {"garbage", FaultKind::Garbage},
    {"disconnect", FaultKind::Disconnect}, {"short-reply", FaultKind::ShortReply},
};

// The whole text has to be digits: "5x" stops short of the end, "-1" parses but is below 0, and a
// value too large for int sets ec. `what` names the part and `whole` the full fault, for the
// message only.
int Number(const std::string& text, const std::string& what, const std::string& whole) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end || value < 0)
    throw std::invalid_argument("fault \"" + whole + "\": " + what + " \"" + text +
                                "\" is not a number of 0 or more");
  return value;
}

}  // namespace

Fault ParseFault(const std::string& text) {
  const auto at = text.find('@');
  if (at == std::string::npos)
    throw std::invalid_argument("fault \"" + text + "\" is not KIND@COMMAND[/BLOCK][#OCCURRENCE]");
  std::string kindName = text.substr(0, at);
  std::string rest = text.substr(at + 1);

  Fault fault;
  // short-reply takes the length of the reply that goes out: "short-reply:10@read".
  std::optional<std::string> length;
  // "short-reply:10" becomes the kind "short-reply" and the length "10". The optional keeps a
  // missing length apart from an empty one: "short-reply:@read" has a length, which Number then
  // rejects as empty.
  if (const auto colon = kindName.find(':'); colon != std::string::npos) {
    length = kindName.substr(colon + 1);
    kindName.resize(colon);
  }
  bool kindFound = false;
  for (const NamedKind& k : kKinds) {
    if (kindName == k.name) {
      fault.kind = k.kind;
      kindFound = true;
    }
  }
  if (!kindFound)
    throw std::invalid_argument("fault \"" + text + "\": unknown kind \"" + kindName +
                                "\" (no-reply, wrong-reply, late-reply, garbage, disconnect, "
                                "short-reply:LENGTH)");
  if (fault.kind == FaultKind::ShortReply) {
    if (!length)
      throw std::invalid_argument("fault \"" + text + "\": short-reply needs its length, as in "
                                  "short-reply:10@read");
    fault.replyLength = Number(*length, "length", text);
  } else if (length) {
    throw std::invalid_argument("fault \"" + text + "\": only short-reply takes a length");
  }

  // The occurrence stands last, so it is cut off first: "write/5#2" gives occurrence 2 and leaves
  // "write/5", which then gives block 5 and "write". Cut the other way round, "5#2" would reach
  // Number as the block and be refused.
  if (const auto hash = rest.find('#'); hash != std::string::npos) {
    fault.occurrence = Number(rest.substr(hash + 1), "occurrence", text);
    rest.resize(hash);
  }
  if (const auto slash = rest.find('/'); slash != std::string::npos) {
    fault.block = Number(rest.substr(slash + 1), "block", text);
    rest.resize(slash);
  }

  bool commandFound = false;
  for (const Named& c : kCommands) {
    // The letter is compared with its case, because case tells commands apart: "x" is write and
    // "X" is read.
    if (rest == c.name || (rest.size() == 1 && rest[0] == c.command)) {
      fault.command = c.command;
      commandFound = true;
    }
  }
  if (!commandFound)
    throw std::invalid_argument("fault \"" + text + "\": unknown command \"" + rest + "\"");
  return fault;
}

std::string FaultSyntaxHelp() {
  std::string help = "KIND@COMMAND[/BLOCK][#OCCURRENCE]; KIND: ";
  for (const NamedKind& k : kKinds)
    help += std::string(k.name) + (k.kind == FaultKind::ShortReply ? ":LENGTH" : "") +
            (&k == std::end(kKinds) - 1 ? "" : ", ");
  help += "; COMMAND: ";
  for (const Named& c : kCommands) help += std::string(c.name) + (&c == std::end(kCommands) - 1 ? "" : ", ");
  help += "; OCCURRENCE counts from 1 (default 1), 0 means every time";
  return help;
}

}  // namespace quorvel::sim
