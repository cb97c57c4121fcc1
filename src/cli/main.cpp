#include <fcntl.h>
#include <signal.h>

#include <cerrno>

#include <CLI/CLI.hpp>

#include <iostream>
#include <string>

#include "commands.h"
#include "common/core_error.h"
#include "common/terminal_text.h"
#include "common/version.h"
#include "exit_codes.h"
#include "port_argument.h"
#include "unit_model.h"

namespace {

using namespace quorvel;
using namespace quorvel::cli;

constexpr const char* kDescription =
    "quorvel-cli drives a PSoC1 serial programmer unit from the command line.\n"
    "The port and speed come from conf.inf in the working directory when it exists (it is\n"
    "never created here), else COM1 at 57600 bit/s; --port and --baud override them.\n"
    "COMn opens the device named by $QUORVEL_COMn, else the one the port map names for it\n"
    "($XDG_CONFIG_HOME/quorvel/ports, lines like COM3=/dev/serial/by-id/...), else\n"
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
      ->check(CLI::IsMember({38400, 57600, 115200}).description(""));
  CLI::Option* simulate = app.add_option_function<std::string>(
         "--simulate",
         [&options](const std::string& chip) {
           options.simulate = chip.empty() ? sim::ChipName(sim::Chip::CY8C27243) : chip;
         },
         "Talk to the built-in simulator of the programmer unit instead of a port, with this "
         "chip in its socket: CY8C22213, CY8C24223, CY8C26233, CY8C27243 (the default), or "
         "none for an empty socket. The simulated chip keeps its flash from one run to the next, "
         "per port name, in $XDG_CACHE_HOME/quorvel (else ~/.cache/quorvel)")
      ->type_name("[=CHIP|none]")
      ->expected(0, 1)
      ->check(CLI::Validator(
          [](const std::string& name) -> std::string {
            if (name.empty() || sim::ChipFromName(name)) return "";
            return name + " is not a chip: CY8C22213, CY8C24223, CY8C26233, CY8C27243 or none";
          },
          ""));
  app.add_flag("--simulate-pace", options.simulatePace,
               "Let the simulated line take its time: 10 bits a byte at the serial speed, as "
               "the desktop program's --simulate does")
      ->needs(simulate);
  app.add_flag("--trace", options.trace,
               "Print every byte sent and received, in hex with a timestamp in milliseconds, "
               "to stderr");
  app.add_flag("-q,--quiet", options.quiet,
               "Print only results and errors: no status lines or success messages");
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
  Context context(std::cout, std::cerr);

  CLI::App app(kDescription, "quorvel-cli");
  app.set_version_flag("--version", std::string("quorvel-cli ") + kVersion);
  app.footer(ExitCodeHelp());
  // The parser's complaints quote the arguments, file names among them.
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return EscapeForTerminal(e.what()) + "\nRun with --help for more information.\n";
  });
  // At most one; none is reported below, by name, and so is a word that is no command.
  app.require_subcommand(0, 1);
  // Common options may also follow the command: quorvel-cli identify --simulate.
  app.fallthrough();
  AddCommonOptions(app, context.options);
  app.parse_complete_callback([&context] { context.panel().SetQuiet(context.options.quiet); });
  // The commands, in the order --help lists them.
  for (auto add : {AddIdentifyCommand, AddResetCommand, AddVersionCommand, AddProgramCommand,
                   AddReadCommand, AddWriteCommand, AddVerifyCommand, AddEraseCommand,
                   AddSecureCommand, AddChecksumCommand, AddInfoCommand, AddPortsCommand,
                   AddReportCommand, AddJobCommand})
    add(app, context);

  try {
    app.parse(argc, argv);
    if (app.get_subcommands().empty()) {
      std::string names;
      for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
        names += (names.empty() ? "" : ", ") + command->get_name();
      context.panel().Fail(OutcomeKind::Usage, "A command is required: " + names +
                                           "\nRun with --help for more information.");
    }
  } catch (const CLI::ParseError& e) {
    // --help and --version end here too, with status 0.
    return app.exit(e) == 0 ? kExitOk : kExitUsage;
  } catch (const CoreError& e) {
    // A malformed conf.inf: what the core says is the whole story, offset included.
    context.panel().Fail(OutcomeKind::File, e.what());
  }
  // Identify, version and reset talk to the unit without the chip commands' own ending.
  context.EndIfInterrupted();
  context.KeepSimulatedChip();
  context.panel().CheckOutput();
  return context.ExitCode();
}
