#include <CLI/CLI.hpp>

#include <memory>

#include "chip_command_support.h"
#include "chip_runs.h"
#include "commands.h"

namespace quorvel::cli {

void AddWriteCommand(CLI::App& app, Context& context) {
  CLI::App* command = app.add_subcommand(
      "write",
      "Load a HEX file as Load HEX does, then write its blocks to the chip: no erase, verify or "
      "secure");
  auto request = std::make_shared<ChipRequest>();
  command->add_option("FILE", request->file, "The HEX file to write")->required();
  command->add_flag("--force", request->force,
                    "Write even when FILE does not load, from the image as it stands");
  command->callback([&context, request] { Write(context, *request); });
}

}  // namespace quorvel::cli
