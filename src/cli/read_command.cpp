/*
 * Adds the `read` subcommand, whose callback reads the chip and prints the HEX text only if the
 * read yielded one.
 */
#include <CLI/CLI.hpp>

#include <memory>

#include "chip_command_support.h"
#include "chip_runs.h"
#include "commands.h"

namespace quorvel::cli {

void AddReadCommand(CLI::App& app, Context& context) {
  CLI::App* command = app.add_subcommand(
      "read",
      "Read the chip into memory, then save it as Save HEX does, with the blocks of the "
      "identified chip and an unprotected protection record");
  // Held by a shared pointer because parsing fills it, and the callback reads it, after this
  // function has returned.
  auto request = std::make_shared<ChipRequest>();
  command->add_option("FILE", request->file, "The HEX file to write, or - for standard output")
      ->required();
  command->callback([&context, request] {
    TerminalDisplay& panel = context.panel();
    // The file is the result: every other line goes to stderr.
    if (request->file == "-") panel.KeepOutputForResults();
    const ChipResult result = Read(context, *request);
    if (!result.hexFile) return;
    panel.Output(*result.hexFile);
    // Asked after the output, so a success is not announced if printing the file changed the
    // outcome.
    if (panel.Outcome() == OutcomeKind::Success) panel.ShowHeldSuccess();
  });
}

}  // namespace quorvel::cli
