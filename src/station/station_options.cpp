/*
 * Turns the command line into a StationOptions in one pass from left to right, and builds the help
 * and version texts. Parsing ends at the first argument it cannot accept: the reason goes into
 * error and what was read before it stays set, so a caller has to look at error before it acts on
 * the other fields.
 */
#include "station_options.h"

#include "common/terminal_text.h"
#include "common/version.h"
#include "station_setup.h"

namespace quorvel::station {

// One paragraph or option a line: StationHelpText wraps them to the terminal.
const char* const kStationHelp =
    "Usage: quorvel-station [--kiosk] [--simulate[=N]] [--job LINE.qjob | FILE.hex]\n"
    "\n"
    "The production station: one tile per programmer unit (1 to 64) showing its chip, its "
    "progress, PASS or FAIL with the reason, the serial number stamped and its counts. "
    "Start (F5) programs the chip in every unit that holds one, once; Auto (F6) keeps every "
    "unit armed and programs each chip as it is inserted; Stop (Esc) ends every unit at its "
    "next exchange: a chip in progress ends there, recorded as stopped, and the unit resets. "
    "Each result is kept in the production records (SQLite, or PostgreSQL for several "
    "stations). The set-up is kept in $XDG_CONFIG_HOME/quorvel/station.json.\n"
    "\n"
    "  FILE.hex          program this file instead of the set-up's\n"
    "  --job LINE.qjob   the job's set-up, locked in operator mode: Start, Auto, Stop, the lot "
    "and the operator only, until a supervisor leaves it\n"
    "  --kiosk           full screen (F11 does not leave it), for a line's own screen\n"
    "  --simulate[=N]    N simulated units (default 4) whose sockets fill and empty by "
    "themselves; their records go to simulation.db in the settings folder and the "
    "set-up is not kept\n"
    "  -h, --help        show this help and exit\n"
    "  -V, --version     show the version and exit\n";

std::string StationHelpText() { return WrapText(kStationHelp, HelpWidth()); }

std::string StationVersionText() { return std::string("quorvel-station ") + kVersion + "\n"; }

StationOptions ParseStationOptions(const QStringList& arguments) {
  StationOptions options;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (argument == "-h" || argument == "--help") {
      // Help and version do not end the parsing, so a bad argument after them still fills error.
      options.help = true;
    } else if (argument == "-V" || argument == "--version") {
      options.version = true;
    } else if (argument == "--job" || argument.startsWith("--job=")) {
      const bool joined = argument.startsWith("--job=");
      if (!joined && i + 1 >= arguments.size()) {
        options.error = "--job takes the job file";
        return options;
      }
      // The joined form drops the six characters of "--job=". The separate form moves i on, so the
      // path is not read again as a HEX file.
      options.jobFile = (joined ? argument.mid(6) : arguments[++i]).toStdString();
    } else if (argument == "--kiosk") {
      options.kiosk = true;
    } else if (argument == "--simulate") {
      // The bare form does not look at the next argument: in "--simulate 8" the 8 is taken as the
      // HEX file.
      options.simulate = 4;
    } else if (argument.startsWith("--simulate=")) {
      bool ok = false;
      const int units = argument.mid(11).toInt(&ok);
      // Text that is no number clears ok, and 0 or 65 falls outside the range; each is refused
      // with the text as typed.
      if (!ok || units < 1 || units > kMostUnits) {
        options.error = "--simulate takes 1 to " + std::to_string(kMostUnits) + " units, not \"" +
                        argument.mid(11).toStdString() + "\"";
        return options;
      }
      options.simulate = units;
    } else if (!argument.startsWith("-") && !options.hexFile) {
      // The first argument without a dash is the HEX file; a second one falls through to the
      // unknown argument error.
      options.hexFile = argument.toStdString();
    } else {
      options.error = "unknown argument \"" + argument.toStdString() + "\"";
      return options;
    }
  }
  // Checked after the loop, so the order in which the two were given does not matter.
  if (options.jobFile && options.hexFile) options.error = "give a job or a HEX file, not both";
  return options;
}

}  // namespace quorvel::station
