#pragma once

#include <string>
#include <string_view>

namespace quorvel {

// Why the port the user knows as `portName` (COM3, SIM1 or a device path) did not open the
// device `devicePath` with `error` (an errno), and what to do about it, on one line: the
// system's reason, then a hint where one helps (no such device, a serial device the user may
// not open for want of its group, a port another program holds, a path that is no serial
// device). The names are escaped for a terminal. Every face shows it under "Port is open".
std::string PortFailureText(std::string_view portName, std::string_view devicePath, int error);

// After the unit went unanswered over a port that opened: the other programs that hold the
// same device open (they took no lock, so the open did not stop them, and their reads take
// the unit's replies), named, with what to do: "/dev/ttyUSB0 is also open in process 4242
// (minicom): close it". Empty when there is none. It looks through every process, so it is
// for after a failure, never on the way to the first byte.
std::string PortSharedText(std::string_view portName, const std::string& devicePath);

}  // namespace quorvel
