#include <CLI/CLI.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "chip_command_support.h"
#include "commands.h"
#include "common/terminal_text.h"
#include "device/device_commands.h"
#include "device/protection.h"
#include "hexfile/hex_writer.h"

namespace quorvel::cli {

void AddReadCommand(CLI::App& app, Context& context) {
  CLI::App* command = AddChipSubcommand(
      app, "read",
      "Read the chip into memory, then save it as Save HEX does, with the blocks of the "
      "identified chip and an unprotected protection record");
  auto file = std::make_shared<std::string>();
  command->add_option("FILE", *file, "The HEX file to write, or - for standard output")
      ->required();
  command->callback([&context, file] {
    TerminalDisplay& panel = context.panel();
    const bool toOutput = *file == "-";
    // The file is the result: every other line goes to stderr.
    if (toOutput) panel.KeepOutputForResults();
    // A file that cannot be saved is found before the chip is read, not after.
    if (!toOutput && !CheckHexSaveTarget(panel, *file)) return;
    if (!context.OpenPort()) return;
    RunChipCommand(context, ReadCommand);
    if (panel.CommandFailed()) {
      panel.Note((toOutput ? std::string("Nothing") : EscapeForTerminal(*file)) + " was not written");
      return;
    }
    ImageState& image = context.core().image;
    MemoryControls& controls = context.controls();
    const ProtectionByteRule protection = [&controls, &image](int k) -> std::uint8_t {
      return ProtectionByteFor(controls, image, k);
    };
    if (!toOutput) {
      SaveHexFile(image, panel, controls, *file, protection);
      return;
    }
    // The identified chip is selected; its blocks are what was read.
    const std::optional<int> blocks = BlocksToSave(controls);
    if (blocks) panel.Output(BuildHexFile(image, *blocks, protection));
  });
}

}  // namespace quorvel::cli
