/*
 * Turns the command line into LaunchOptions and carries out the choices that need work before the
 * windows exist: where conf.inf lives and whether a simulator stands in for the serial ports.
 * Parsing itself prints nothing and never exits; a problem comes back as text in the error field,
 * which the caller has to test before trusting the rest. The help text is built from the same
 * LaunchParser that does the parsing, so the two list the same options.
 */
#include "launch_options.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <QCommandLineParser>

#include "common/live_settings.h"
#include "common/terminal_text.h"
#include "common/version.h"
#include "message_box.h"
#include "settings/settings_folder.h"

namespace quorvel {
namespace {

// The equals sign is part of the prefix, so a bare --simulate does not match and goes to the
// parser unchanged.
constexpr const char* kSimulateWithChip = "--simulate=";

// One paragraph a line: the help is wrapped to the terminal.
const char* const kDescription =
    "Programs, reads back, verifies, erases and secures CY8C22213, CY8C24223, CY8C26233 and "
    "CY8C27243 chips through a serial programmer unit, and loads and saves their Intel HEX "
    "images.\n"
    "\n"
    "Its settings are conf.inf in the working directory: the port (COM1 to COM8), the speed "
    "and the Auto Verify and Auto Reload options. COMn opens the device named by "
    "$QUORVEL_COMn, else the one chosen for it in Options > Serial port (kept in the file "
    "\"ports\" of the settings folder, $XDG_CONFIG_HOME/quorvel or ~/.config/quorvel), else "
    "/dev/ttyS{n-1}.";

// The parser of the options above; Qt's own options (-platform, -style, ...) are taken by the
// application object before this sees the arguments.
struct LaunchParser {
  QCommandLineParser parser;
  QCommandLineOption help{QStringList{"h", "help"}, "Show this help and exit."};
  QCommandLineOption version{QStringList{"V", "version"}, "Show the version and exit."};
  QCommandLineOption simulate{
      "simulate",
      "Talk to the built-in simulator of the programmer unit, with a CY8C27243 in its socket, "
      "instead of a serial port; --simulate=CHIP puts another chip there (CY8C22213, CY8C24223, "
      "CY8C26233) and --simulate=none leaves the socket empty."};
  QCommandLineOption userSettings{
      "user-settings",
      "Keep conf.inf in the settings folder ($XDG_CONFIG_HOME/quorvel, else ~/.config/quorvel, "
      "created on first start) instead of the working directory. The desktop menu entry starts "
      "quorvel this way."};

  LaunchParser() {
    parser.setApplicationDescription(kDescription);
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(simulate);
    parser.addOption(userSettings);
    parser.addPositionalArgument("FILE.hex", "A HEX file to load at start, as Load HEX does.",
                                 "[FILE.hex]");
  }
};

}  // namespace

LaunchOptions ParseLaunchOptions(const QStringList& arguments) {
  LaunchOptions options;
  // --simulate takes its chip only after "=", so a bare --simulate never swallows a HEX file
  // name; the parser sees the flag, the chip is taken here.
  QStringList flags{"quorvel"};
  // Stays empty for a bare --simulate, which differs from "--simulate=", where it holds an empty
  // name. When the option is repeated, the last name given wins.
  std::optional<std::string> chipName;
  bool optionsEnded = false;
  for (const QString& argument : arguments) {
    // What follows "--" is a file name even if it looks like an option. The "--" itself is still
    // passed on, so the parser stops at the same place.
    if (argument == "--") optionsEnded = true;
    if (!optionsEnded && argument.startsWith(kSimulateWithChip)) {
      // For example, "--simulate=CY8C24223" stores "CY8C24223" here and leaves a plain
      // "--simulate" for the parser.
      chipName = argument.mid(static_cast<qsizetype>(std::char_traits<char>::length(
                                  kSimulateWithChip)))
                     .toStdString();
      flags << "--simulate";
    } else {
      flags << argument;
    }
  }

  LaunchParser launch;
  // parse() only reports failure, whereas process() would print its own message and end the
  // program, leaving the caller no say in the exit code.
  if (!launch.parser.parse(flags)) {
    options.error = launch.parser.errorText().toStdString();
    return options;
  }
  // These are filled in before the later checks, so they can be set together with an error: --help
  // with two HEX files gives both.
  options.help = launch.parser.isSet(launch.help);
  options.version = launch.parser.isSet(launch.version);
  options.userSettings = launch.parser.isSet(launch.userSettings);
  if (launch.parser.isSet(launch.simulate)) {
    // Without a name the result is always set, so the failure branch is reached only when chipName
    // holds a value and may be dereferenced.
    options.simulate = chipName ? sim::ChipFromName(*chipName) : sim::Chip::CY8C27243;
    if (!options.simulate) {
      options.error = "Unknown chip \"" + *chipName +
                      "\" (CY8C22213, CY8C24223, CY8C26233, CY8C27243 or none).";
      return options;
    }
  }
  const QStringList files = launch.parser.positionalArguments();
  if (files.size() > 1) {
    options.error = "One HEX file at most, not " + std::to_string(files.size()) + ".";
    return options;
  }
  if (!files.isEmpty()) options.hexFile = files.first();
  return options;
}

QString LaunchHelpText() {
  LaunchParser launch;
  QString text = launch.parser.helpText();
  // Qt names the program as it was started, a build path as often as not.
  const qsizetype name = text.indexOf("Usage: ") + 7;
  // Replaces everything up to the next space. In "Usage: ./bin/quorvel [options]" the name starts
  // at 7 and the space is at 20, so 13 characters give way to "quorvel".
  text.replace(name, text.indexOf(' ', name) - name, "quorvel");
  // The usage stands on its own line, apart from the description, as in the other programs.
  text.insert(text.indexOf('\n', name) + 1, '\n');
  return QString::fromStdString(WrapText(text.toStdString(), HelpWidth()));
}

QString LaunchVersionText() { return QString("quorvel %1\n").arg(kVersion); }

// Reports its own failure in a box, so a QApplication must already exist, and the caller need only
// stop when it gets nothing.
std::optional<std::string> SettingsFileFor(const LaunchOptions& options) {
  if (!options.userSettings) return "conf.inf";
  std::string problem;
  const std::filesystem::path folder = PrivateSettingsFolder(problem);
  if (folder.empty()) {
    ShowMessageBox(QMessageBox::Critical, "Quorvel",
                   "The settings folder cannot be used: " + QString::fromLocal8Bit(problem));
    return std::nullopt;
  }
  return (folder / "conf.inf").string();
}

std::unique_ptr<sim::SimServer> StartSimulator(sim::Chip chip) {
  sim::SimOptions options;
  options.chip = chip;
  options.pace = true;
  auto server = std::make_unique<sim::SimServer>(options);
  for (int n = 1; n <= LiveSettings::kPortCount; ++n) {
    // The final 1 makes setenv replace a value the user has exported, for this process and its
    // children only. Changing the environment while another thread reads it is undefined, so this
    // has to run before a worker starts.
    const std::string variable = "QUORVEL_COM" + std::to_string(n);
    ::setenv(variable.c_str(), server->DevicePath().c_str(), 1);
  }
  // The variables hold just a path, so the caller must keep the server for as long as a port may
  // be opened.
  return server;
}

}  // namespace quorvel
