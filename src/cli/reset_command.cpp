#include <CLI/CLI.hpp>

#include "commands.h"
#include "device/identification.h"

namespace quorvel::cli {

void AddResetCommand(CLI::App& app, Context& context) {
  CLI::App* command = app.add_subcommand(
      "reset", "Send the reset command, which ends a chip operation in the programmer unit");
  command->callback([&context] {
    if (!context.OpenPort()) return;
    ResetCommand(context.core(), context.panel());
  });
}

}  // namespace quorvel::cli
