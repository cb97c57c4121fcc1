#include "station_options.h"

#include "common/version.h"
#include "station_setup.h"

namespace quorvel::station {

const char* const kStationHelp =
    "usage: quorvel-station [--simulate[=N]] [FILE.hex]\n"
    "\n"
    "The production station: one tile per programmer unit (1 to 16) showing its chip, its\n"
    "progress, PASS or FAIL with the reason, the serial number stamped and its counts.\n"
    "Start programs the chip in every unit that holds one, once; Auto keeps every unit armed\n"
    "and programs each chip as it is inserted; Stop ends every unit once its chip is done.\n"
    "Each result is kept in the production records (SQLite, or PostgreSQL for several\n"
    "stations). The set-up is kept in $XDG_CONFIG_HOME/quorvel/station.json.\n"
    "\n"
    "  FILE.hex          program this file instead of the set-up's\n"
    "  --simulate[=N]    N simulated units (default 4) whose sockets fill and empty by\n"
    "                    themselves; their records go to station-simulation.db in the\n"
    "                    settings folder and the set-up is not kept\n"
    "  -h, --help        show this help and exit\n"
    "  -v, --version     show the version and exit\n";

std::string StationVersionText() { return std::string("quorvel-station ") + kVersion + "\n"; }

StationOptions ParseStationOptions(const QStringList& arguments) {
  StationOptions options;
  for (const QString& argument : arguments) {
    if (argument == "-h" || argument == "--help") {
      options.help = true;
    } else if (argument == "-v" || argument == "--version") {
      options.version = true;
    } else if (argument == "--simulate") {
      options.simulate = 4;
    } else if (argument.startsWith("--simulate=")) {
      bool ok = false;
      const int units = argument.mid(11).toInt(&ok);
      if (!ok || units < 1 || units > kMostUnits) {
        options.error = "--simulate takes 1 to 16 units, not \"" + argument.mid(11).toStdString() + "\"";
        return options;
      }
      options.simulate = units;
    } else if (!argument.startsWith("-") && !options.hexFile) {
      options.hexFile = argument.toStdString();
    } else {
      options.error = "unknown argument \"" + argument.toStdString() + "\"";
      return options;
    }
  }
  return options;
}

}  // namespace quorvel::station
