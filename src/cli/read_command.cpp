#include <CLI/CLI.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include "chip_command_support.h"
#include "commands.h"
#include "device/device_commands.h"
#include "device/protection.h"
#include "hexfile/hex_writer.h"

namespace quorvel::cli {
namespace {

void AddReadCommand(CLI::App& app, Context& context) {
  CLI::App* command = AddChipSubcommand(
      app, "read",
      "Read the chip into memory, then save it as Save HEX does, with the blocks of the "
      "identified chip and an unprotected protection record");
  auto file = std::make_shared<std::string>();
  command->add_option("FILE", *file, "The HEX file to write")->required();
  command->callback([&context, file] {
    if (!context.OpenPort()) return;
    RunChipCommand(context, ReadCommand);
    TerminalPanel& panel = context.panel();
    if (panel.ExitCode() != 0) {
      panel.Note(*file + " was not written");
      return;
    }
    ImageState& image = context.core().image;
    MemoryControls& controls = context.controls();
    SaveHexFile(image, panel, controls, *file, [&controls, &image](int k) -> std::uint8_t {
      return ProtectionByteFor(controls, image, k);
    });
  });
}

const CommandRegistration kRead{kOrderRead, AddReadCommand};

}  // namespace
}  // namespace quorvel::cli
