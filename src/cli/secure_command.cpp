/*
 * Adds the `secure` subcommand, which gathers a protection setting and an optional source file
 * into a chip request and hands it to Secure.
 */
#include <CLI/CLI.hpp>

#include <memory>

#include "chip_command_support.h"
#include "chip_runs.h"
#include "commands.h"

namespace quorvel::cli {

void AddSecureCommand(CLI::App& app, Context& context) {
  CLI::App* command = app.add_subcommand(
      "secure", "Send the chip its 64 protection bytes (Secure Device)");
  // Shared, since parsing fills it through references after this function has returned.
  auto request = std::make_shared<ChipRequest>();
  // Required, so the callback does not run without a protection given.
  AddProtectionOption(*command, request->protection,
                      "The protection to set: a level, or hex for the protection record of "
                      "the file given with --from")
      ->required();
  command->add_option("--from", request->file, "With --protection hex: the HEX file to take it from")
      ->type_name("FILE");
  command->add_flag("--force", request->force,
                    "With --from: go on even when the file does not load, with the protection "
                    "bytes of its last protection record read");
  command->callback([&context, request] { Secure(context, *request); });
}

}  // namespace quorvel::cli
