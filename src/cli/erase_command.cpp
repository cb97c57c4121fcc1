/*
 * Registers the erase subcommand, whose callback hands the shared context to Erase; the context is
 * captured by reference, so it must outlive the parsing.
 */
#include <CLI/CLI.hpp>

#include "chip_command_support.h"
#include "chip_runs.h"
#include "commands.h"

namespace quorvel::cli {

void AddEraseCommand(CLI::App& app, Context& context) {
  CLI::App* command = app.add_subcommand(
      "erase",
      "Erase the whole chip, which also clears its protection; like the menu command it "
      "shows no success message (exit status 0 says it worked)");
  command->callback([&context] { Erase(context); });
}

}  // namespace quorvel::cli
