/*
 * Adds the info command: parsing fills a shared request, and the callback passes it to Info and
 * prints the outcome, the summary lines first and then each problem as a failure.
 */
#include <CLI/CLI.hpp>

#include <memory>
#include <string>

#include "commands.h"
#include "common/terminal_text.h"
#include "hex_info.h"

namespace quorvel::cli {

void AddInfoCommand(CLI::App& app, Context& context) {
  CLI::App* command = app.add_subcommand(
      "info",
      "Load a HEX file as Load HEX does and print what it holds: data records and the chips "
      "they fit, the checksum record against the data, the protection bytes");
  auto request = std::make_shared<InfoRequest>();
  command->add_option("FILE", request->file, "The HEX file")->required();
  command->callback([&context, request] {
    TerminalDisplay& panel = context.panel();
    const InfoResult result = Info(*request, panel);
    if (result.load.outcome == LoadOutcome::StructureIncorrect) panel.Note(result.load.problem);
    if (result.load.outcome == LoadOutcome::FileNotSelected)
      panel.Note(EscapeForTerminal(request->file) + ": " + result.load.problem);
    // Summary lines arrive raw and are escaped here; the problems below come already escaped, so
    // they are passed on as they are.
    for (const std::string& line : result.summary) panel.Result(EscapeForTerminal(line));
    for (const std::string& problem : result.problems) panel.Fail(OutcomeKind::File, problem);
  });
}

}  // namespace quorvel::cli
