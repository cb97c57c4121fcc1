#pragma once

#include <string>

#include "unit_model.h"

namespace quorvel::sim {

// A fault as a user writes it on a command line: KIND@COMMAND[/BLOCK][#OCCURRENCE], e.g.
// "no-reply@write/5", "late-reply@identify", "garbage@read#3", "disconnect@erase#0" or
// "short-reply:10@read/31". KIND: no-reply, wrong-reply, late-reply, garbage, disconnect,
// short-reply:LENGTH (the first LENGTH bytes of the reply). COMMAND: identify, reset, read,
// write, erase, secure, checksum, speed, device-type, software-version, hardware-version,
// firmware-start, firmware-line, or a command's own letter. OCCURRENCE defaults to 1; 0 means
// every matching command. Throws std::invalid_argument with a readable text.
Fault ParseFault(const std::string& text);

// The texts ParseFault takes, for help output.
std::string FaultSyntaxHelp();

}  // namespace quorvel::sim
