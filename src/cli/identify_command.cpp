#include <CLI/CLI.hpp>

#include "commands.h"
#include "common/device_table.h"
#include "device/identification.h"

namespace quorvel::cli {

void AddIdentifyCommand(CLI::App& app, Context& context) {
  CLI::App* command = app.add_subcommand(
      "identify", "Identify the chip in the programmer unit and print its name");
  command->callback([&context] {
    if (!context.OpenPort()) return;
    TerminalDisplay& panel = context.panel();
    IdentifyCommand(context.core(), panel, context.controls());
    // Without an error the device list shows the identified chip.
    if (panel.ExitCode() != 0) return;
    if (auto device = DeviceForIndex(context.controls().SelectedDeviceIndex()))
      panel.Result(device->name);
  });
}

}  // namespace quorvel::cli
