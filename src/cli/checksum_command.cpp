#include <CLI/CLI.hpp>

#include <string>

#include "chip_command_support.h"
#include "commands.h"
#include "device/device_commands.h"

namespace quorvel::cli {

void AddChecksumCommand(CLI::App& app, Context& context) {
  CLI::App* command = AddChipSubcommand(
      app, "checksum", "Read the chip's checksum and print it as \"Checksum = \" and 4 hex digits");
  command->callback([&context] {
    if (!context.OpenPort()) return;
    RunChipCommand(context, ReadChecksumCommand);
    // The checksum is this command's result: --quiet keeps it, as it keeps identify's chip.
    TerminalDisplay& panel = context.panel();
    if (panel.Quiet() && panel.ExitCode() == 0)
      panel.Result(ChecksumMessage(context.core().device).text);
  });
}

}  // namespace quorvel::cli
