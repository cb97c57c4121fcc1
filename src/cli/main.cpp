#include <fcntl.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>

#include <CLI/CLI.hpp>

#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "conventions.h"
#include "common/core_error.h"
#include "common/terminal_text.h"
#include "common/version.h"
#include "exit_codes.h"
#include "global_options_help.h"
#include "port_argument.h"
#include "unit_model.h"

namespace {

using namespace quorvel;
using namespace quorvel::cli;

// One paragraph a line: the help wraps them to the terminal.
constexpr const char* kDescription =
    "quorvel-cli drives a PSoC1 serial programmer unit from the command line.\n"
    "The port and speed come from conf.inf in the working directory when it exists (it is "
    "never created here), else COM1 at 57600 bit/s; --port and --baud override them. COMn "
    "opens the device named by $QUORVEL_COMn, else the one the port map names for it "
    "($XDG_CONFIG_HOME/quorvel/ports, lines like COM3=/dev/serial/by-id/...), else "
    "/dev/ttyS{n-1}; the ports command shows which.";

void AddCommonOptions(CLI::App& app, CommonOptions& options) {
  app.add_option("--port", options.ports,
                 "Serial port of the programmer unit: COM1 to COM8 or a device path; with "
                 "--simulate also SIM1, SIM2, ... for as many simulated units as wanted")
      ->type_name("COMn|PATH")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->check(CLI::Validator(CheckPortArgument, ""));
  app.add_option("--baud", options.baud, "Serial speed in bit/s")
      ->type_name("38400|57600|115200")
      ->check(CLI::Validator(
          [](const std::string& baud) -> std::string {
            if (baud == "38400" || baud == "57600" || baud == "115200") return "";
            return "--baud must be 38400, 57600 or 115200, not " + baud;
          },
          ""));
  // A flag that takes its chip only after "=", as in the other programs: a bare --simulate
  // never swallows the word after it, which is a command (--simulate progam is a mistyped
  // command, not a chip).
  CLI::Option* simulate =
      app.add_flag("--simulate{" + std::string(sim::ChipName(sim::Chip::CY8C27243)) + "}")
          ->description(
                   "Talk to the built-in simulator of the programmer unit instead of a port, "
                   "with this chip in its socket: CY8C22213, CY8C24223, CY8C26233, CY8C27243 "
                   "(the default), or none for an empty socket. The simulated chip keeps its "
                   "flash from one run to the next, per port name, in $XDG_CACHE_HOME/quorvel "
                   "(else ~/.cache/quorvel)")
          ->option_text("[=CHIP|none]")
          ->check(CLI::Validator(
              [](const std::string& name) -> std::string {
                if (sim::ChipFromName(name)) return "";
                return name + " is not a chip: CY8C22213, CY8C24223, CY8C26233, CY8C27243 or none";
              },
              ""))
          ->each([&options](const std::string& chip) { options.simulate = chip; });
  app.add_flag("--simulate-pace", options.simulatePace,
               "Let the simulated line take its time: 10 bits a byte at the serial speed, as "
               "the desktop program's --simulate does")
      ->needs(simulate);
  app.add_flag("--trace", options.trace,
               "Print every byte sent and received, in hex with a timestamp in milliseconds, "
               "to stderr");
  app.add_flag("-v,--verbose", options.verbose,
               "At the end, say what went over the wire, on stderr: the exchanges with the unit "
               "by command, the bytes each way, those left without a reply, and the time from "
               "each command's first byte to its reply's last (--trace shows every byte)");
  app.add_flag("-q,--quiet", options.quiet,
               "Print only results and errors: no status lines or success messages");
}

// A chip given after a bare --simulate as a word of its own: how it is given instead.
std::optional<std::string> ChipAfterSimulate(const CLI::App& app, const CLI::Error& error) {
  if (!dynamic_cast<const CLI::ExtrasError*>(&error)) return std::nullopt;
  for (const std::string& word : app.remaining())
    if (sim::ChipFromName(word))
      return EscapeForTerminal(word) + " is not a command: a chip is given as --simulate=" +
             EscapeForTerminal(word) + "\nRun with --help for more information.\n";
  return std::nullopt;
}

using AddCommand = void (*)(CLI::App& app, Context& context);

// The common options each kind of command heeds, as its help lists them: a command that
// talks to the unit heeds them all, report only which records, the rest only --quiet.
constexpr std::string_view kUnitOptions[] = {"--port",  "--baud",    "--simulate", "--simulate-pace",
                                             "--trace", "--verbose", "--quiet"};
constexpr std::string_view kRecordsOptions[] = {"--simulate", "--quiet"};
constexpr std::string_view kOutputOptions[] = {"--quiet"};

// The commands, in the order --help lists them, each by the name it adds itself under.
struct Command {
  std::string_view name;
  AddCommand add;
  std::span<const std::string_view> heeds;
};
constexpr Command kCommands[] = {
    {"identify", AddIdentifyCommand, kUnitOptions}, {"reset", AddResetCommand, kUnitOptions},
    {"version", AddVersionCommand, kUnitOptions},   {"program", AddProgramCommand, kUnitOptions},
    {"read", AddReadCommand, kUnitOptions},         {"write", AddWriteCommand, kUnitOptions},
    {"verify", AddVerifyCommand, kUnitOptions},     {"erase", AddEraseCommand, kUnitOptions},
    {"secure", AddSecureCommand, kUnitOptions},     {"checksum", AddChecksumCommand, kUnitOptions},
    {"info", AddInfoCommand, kOutputOptions},       {"ports", AddPortsCommand, kOutputOptions},
    {"report", AddReportCommand, kRecordsOptions},  {"job", AddJobCommand, kOutputOptions},
};

// The command the line seems to name: the first word that is a command's name, or nothing.
// A seeming that is wrong (the word was an option's value) fails its parse.
const Command* CommandNamed(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    for (const auto& command : kCommands)
      if (argv[i] == command.name) return &command;
  return nullptr;
}

// Parses the command line with the commands `adds` and runs the one it names; the exit status.
// With `onlyNamed` (the one command the line seems to name) nothing is said and nothing is
// run unless the line parses and names it: then the whole app is to parse the line.
std::optional<int> Run(int argc, char** argv, const std::vector<const Command*>& commands, bool onlyNamed) {
  Context context(std::cout, std::cerr);

  CLI::App app(kDescription, "quorvel-cli");
  command_line::FollowConventions(app, std::string("quorvel-cli ") + kVersion);
  app.failure_message([](const CLI::App* failed, const CLI::Error& e) {
    if (const auto hint = ChipAfterSimulate(*failed, e)) return *hint;
    return command_line::FailureText(*failed, e);
  });
  // At most one; none is reported below, by name, and so is a word that is no command.
  app.require_subcommand(0, 1);
  // Common options may also follow the command: quorvel-cli identify --simulate.
  app.fallthrough();
  AddCommonOptions(app, context.options);
  app.parse_complete_callback([&context] { context.panel().SetQuiet(context.options.quiet); });
  for (const Command* command : commands) {
    command->add(app, context);
    ListGlobalOptions(*app.get_subcommands([](const CLI::App*) { return true; }).back(), command->heeds);
  }
  // Set once the commands are added, which would take it over: the exit statuses are the
  // program's, listed once.
  app.footer(ExitCodeHelp());

  try {
    // The command runs from within the parse, once the whole line has parsed.
    app.parse(argc, argv);
    if (onlyNamed && app.get_subcommands().empty()) return std::nullopt;
    if (app.get_subcommands().empty()) {
      std::string names;
      for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
        names += (names.empty() ? "" : ", ") + command->get_name();
      context.panel().Fail(OutcomeKind::Usage, "A command is required: " + names +
                                           "\nRun with --help for more information.");
    }
  } catch (const CLI::ParseError& e) {
    if (onlyNamed) return std::nullopt;
    // --help and --version end here too, with status 0.
    return app.exit(e) == 0 ? kExitOk : kExitUsage;
  } catch (const CoreError& e) {
    // A malformed conf.inf: what the core says is the whole story, offset included.
    context.panel().Fail(OutcomeKind::File, e.what());
  }
  // Identify, version and reset talk to the unit without the chip commands' own ending.
  context.EndIfInterrupted();
  context.KeepSimulatedChip();
  context.ShowExchangeSummary();
  context.panel().CheckOutput();
  return context.ExitCode();
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe on stdout is a failed write to report, not a signal that ends the run
  // before the file it was saving is saved.
  ::signal(SIGPIPE, SIG_IGN);
  // A standard stream started closed would be the number the port opens as next, and the
  // output meant for the user would go to the unit. Held by /dev/null opened for reading,
  // every write to it fails and is reported.
  for (int fd = 0; fd <= 2; ++fd)
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) ::open("/dev/null", O_RDONLY);
  // A start pays for the options of the command it runs, not for every command's: the app is
  // built first with the command the line names alone. A line that does not parse so (help,
  // a mistake, no command, a command's name given as an option's value) is parsed again by
  // the app with every command, which says what it says today.
  if (const Command* named = CommandNamed(argc, argv))
    if (const std::optional<int> status = Run(argc, argv, {named}, true)) return *status;
  std::vector<const Command*> every;
  for (const auto& command : kCommands) every.push_back(&command);
  return *Run(argc, argv, every, false);
}
