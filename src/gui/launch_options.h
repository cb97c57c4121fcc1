#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QString>
#include <QStringList>

#include "sim_server.h"

namespace quorvel {

// What the desktop program's command line asks for, once Qt has taken its own arguments.
struct LaunchOptions {
  bool help = false;                  // -h, --help
  bool version = false;               // -V, --version
  std::optional<sim::Chip> simulate;  // --simulate[=CHIP|none]; a bare --simulate: CY8C27243
  bool userSettings = false;          // --user-settings: conf.inf in the settings folder
  std::optional<QString> hexFile;     // a HEX file to load at start, as Load HEX does
  std::string error;                  // why an argument was not understood; empty when all were
};

LaunchOptions ParseLaunchOptions(const QStringList& arguments);  // without the program's name
QString LaunchHelpText();
QString LaunchVersionText();
inline constexpr const char* kUsageHint = "Run quorvel --help for the options.\n";

// Where conf.inf lives: the working directory, or with --user-settings the settings folder,
// made private (0700) on first start. Nothing, after an error box saying why, when that
// folder cannot be used safely.
std::optional<std::string> SettingsFileFor(const LaunchOptions& options);

// Starts the built-in programmer unit with `chip` in its socket, answering at the line's real
// speed, and points every COM name at its pty (QUORVEL_COM1..QUORVEL_COM8).
std::unique_ptr<sim::SimServer> StartSimulator(sim::Chip chip);

}  // namespace quorvel
