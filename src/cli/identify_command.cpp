/*
 * Adds the subcommand that identifies the chip in the unit and prints its name, or prints no
 * result when the name is empty.
 */
#include <CLI/CLI.hpp>

#include "chip_runs.h"
#include "commands.h"

namespace quorvel::cli {

void AddIdentifyCommand(CLI::App& app, Context& context) {
  CLI::App* command = app.add_subcommand(
      "identify", "Identify the chip in the programmer unit and print its name");
  command->callback([&context] {
    const ChipResult result = Identify(context);
    if (!result.chip.empty()) context.panel().Result(result.chip);
  });
}

}  // namespace quorvel::cli
