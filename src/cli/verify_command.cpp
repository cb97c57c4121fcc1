#include <CLI/CLI.hpp>

#include <memory>
#include <string>

#include "chip_command_support.h"
#include "commands.h"
#include "device/device_commands.h"

namespace quorvel::cli {

namespace {

struct VerifyArguments {
  std::string file;
  bool force = false;
};

}  // namespace

void AddVerifyCommand(CLI::App& app, Context& context) {
  CLI::App* command = AddChipSubcommand(
      app, "verify",
      "Load a HEX file as Load HEX does, then compare the chip's blocks with it; on a "
      "difference, say where");
  auto args = std::make_shared<VerifyArguments>();
  command->add_option("FILE", args->file, "The HEX file to compare with")->required();
  command->add_flag("--force", args->force,
                    "Verify even when FILE does not load, against the image as it stands");
  command->callback([&context, args] {
    if (!LoadImageToWrite(context, args->file, args->force, "Nothing was verified")) return;
    if (!context.OpenPort()) return;
    RunChipCommand(context, VerifyCommand);
    NoteVerifyFailure(context);
  });
}

}  // namespace quorvel::cli
