#include <CLI/CLI.hpp>

#include "chip_command_support.h"
#include "chip_runs.h"
#include "commands.h"
#include "device/device_commands.h"

namespace quorvel::cli {

void AddChecksumCommand(CLI::App& app, Context& context) {
  CLI::App* command = app.add_subcommand(
      "checksum", "Read the chip's checksum and print it as \"Checksum = \" and 4 hex digits");
  command->callback([&context] {
    const ChipResult result = Checksum(context);
    // The checksum is this command's result: --quiet keeps it, as it keeps identify's chip.
    // Without --quiet its message has said it.
    TerminalDisplay& panel = context.panel();
    if (panel.Quiet() && result.checksum) panel.Result(ChecksumMessage(*result.checksum).text);
  });
}

}  // namespace quorvel::cli
