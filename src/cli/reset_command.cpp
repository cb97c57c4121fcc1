#include <CLI/CLI.hpp>

#include "chip_runs.h"
#include "commands.h"

namespace quorvel::cli {

void AddResetCommand(CLI::App& app, Context& context) {
  CLI::App* command = app.add_subcommand(
      "reset", "Send the reset command, which ends a chip operation in the programmer unit");
  // Its outcome is the exit status alone.
  command->callback([&context] { Reset(context); });
}

}  // namespace quorvel::cli
