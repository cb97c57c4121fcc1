#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QStringList>

#include "sim_server.h"

namespace quorvel {

// What the desktop program's command line asks for, once Qt has taken its own arguments.
struct LaunchOptions {
  std::optional<sim::Chip> simulate;  // --simulate[=CHIP|none]; a bare --simulate: CY8C27243
  std::optional<QString> hexFile;     // a HEX file to load at start, as Load HEX does
  std::string error;                  // why an argument was not understood; empty when all were
};

LaunchOptions ParseLaunchOptions(const QStringList& arguments);  // without the program's name
inline constexpr const char* kUsage = "usage: quorvel [--simulate[=CHIP|none]] [FILE.hex]\n";

// Starts the built-in programmer unit with `chip` in its socket, answering at the line's real
// speed, and points every COM name at its pty (QUORVEL_COM1..QUORVEL_COM8).
std::unique_ptr<sim::SimServer> StartSimulator(sim::Chip chip);

}  // namespace quorvel
