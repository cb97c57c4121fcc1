#include <CLI/CLI.hpp>

#include <memory>
#include <string>

#include "chip_command_support.h"
#include "commands.h"
#include "device/device_commands.h"

namespace quorvel::cli {

namespace {

struct WriteArguments {
  std::string file;
  bool force = false;
};

}  // namespace

void AddWriteCommand(CLI::App& app, Context& context) {
  CLI::App* command = AddChipSubcommand(
      app, "write",
      "Load a HEX file as Load HEX does, then write its blocks to the chip: no erase, verify or "
      "secure");
  auto args = std::make_shared<WriteArguments>();
  command->add_option("FILE", args->file, "The HEX file to write")->required();
  command->add_flag("--force", args->force,
                    "Write even when FILE does not load, from the image as it stands");
  command->callback([&context, args] {
    if (!LoadImageToWrite(context, args->file, args->force, "Nothing was written")) return;
    if (!context.OpenPort()) return;
    RunChipCommand(context, WriteCommand);
  });
}

}  // namespace quorvel::cli
