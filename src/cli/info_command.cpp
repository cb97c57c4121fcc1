#include <CLI/CLI.hpp>

#include <memory>
#include <string>

#include "commands.h"
#include "common/terminal_text.h"
#include "hexfile/hex_file_summary.h"
#include "hexfile/hex_loader.h"
#include "preflight.h"
#include "run_image.h"

namespace quorvel::cli {

void AddInfoCommand(CLI::App& app, Context& context) {
  CLI::App* command = app.add_subcommand(
      "info",
      "Load a HEX file as Load HEX does and print what it holds: data records and the chips "
      "they fit, the checksum record against the data, the protection bytes");
  // Held by the callback, so it lives as long as the option that fills it.
  auto file = std::make_shared<std::string>();
  command->add_option("FILE", *file, "The HEX file")->required();
  command->callback([&context, file] {
    TerminalDisplay& panel = context.panel();
    ImageState& image = context.core().image;
    const LoadResult result = LoadHexFile(image, panel, context.controls(), *file);
    if (result.outcome == LoadOutcome::StructureIncorrect) panel.Note(result.problem);
    if (!result.Loaded()) return;
    // Its "File:" line holds the file's name.
    for (const std::string& line : HexFileSummary(image, result))
      panel.Result(EscapeForTerminal(line));
    // What program, write and verify would refuse the file for.
    for (const std::string& problem : production::ImageProblems(*file, image, result))
      panel.Fail(OutcomeKind::File, problem);
  });
}

}  // namespace quorvel::cli
