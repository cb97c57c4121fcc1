#include <CLI/CLI.hpp>

#include <memory>

#include "chip_command_support.h"
#include "chip_runs.h"
#include "commands.h"

namespace quorvel::cli {

void AddVerifyCommand(CLI::App& app, Context& context) {
  CLI::App* command = app.add_subcommand(
      "verify",
      "Load a HEX file as Load HEX does, then compare the chip's blocks with it; on a "
      "difference, say where");
  auto request = std::make_shared<ChipRequest>();
  command->add_option("FILE", request->file, "The HEX file to compare with")->required();
  command->add_flag("--force", request->force,
                    "Verify even when FILE does not load, against the image as it stands");
  command->callback([&context, request] {
    const ChipResult result = Verify(context, *request);
    if (result.verifyFailure) NoteVerifyFailure(context.panel(), *result.verifyFailure);
  });
}

}  // namespace quorvel::cli
