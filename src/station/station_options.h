#pragma once

#include <optional>
#include <string>

#include <QStringList>

namespace quorvel::station {

// What quorvel-station's command line asks for.
struct StationOptions {
  bool help = false;              // -h, --help
  bool version = false;           // -V, --version
  std::optional<int> simulate;    // --simulate[=N]: N simulated units (1..kMostUnits); bare: 4
  bool kiosk = false;             // --kiosk: full screen, for a line's own screen
  std::optional<std::string> hexFile;  // the HEX file to program, in place of the set-up's
  std::optional<std::string> jobFile;  // --job FILE: the job's set-up, in operator mode
  std::string error;              // why an argument was not understood; empty when all were
};

StationOptions ParseStationOptions(const QStringList& arguments);  // without the program's name
extern const char* const kStationHelp;
std::string StationHelpText();  // kStationHelp wrapped to the terminal
std::string StationVersionText();  // "quorvel-station 1.0\n"

}  // namespace quorvel::station
