#include <CLI/CLI.hpp>

#include <memory>
#include <string>

#include "chip_command_support.h"
#include "commands.h"
#include "device/device_commands.h"

namespace quorvel::cli {

namespace {

struct SecureArguments {
  std::string protection;
  std::string from;
  bool force = false;
};

}  // namespace

void AddSecureCommand(CLI::App& app, Context& context) {
  CLI::App* command = AddChipSubcommand(
      app, "secure", "Send the chip its 64 protection bytes (Secure Device)");
  auto args = std::make_shared<SecureArguments>();
  AddProtectionOption(*command, args->protection,
                      "The protection to set: a level, or hex for the protection record of "
                      "the file given with --from")
      ->required();
  command->add_option("--from", args->from, "With --protection hex: the HEX file to take it from")
      ->type_name("FILE");
  command->add_flag("--force", args->force,
                    "With --from: go on even when the file does not load, with the protection "
                    "bytes of its last protection record read");
  command->callback([&context, args] {
    TerminalDisplay& panel = context.panel();
    const bool fromHex = args->protection == "hex";
    if (fromHex && args->from.empty()) {
      panel.Fail(OutcomeKind::Usage,
                 "--protection hex takes the bytes from a HEX file: give --from FILE");
      return;
    }
    if (!fromHex && !args->from.empty()) {
      panel.Fail(OutcomeKind::Usage, "--from goes with --protection hex; --protection " +
                                 args->protection + " sends the same byte 64 times");
      return;
    }
    if (fromHex && !LoadImageForCommand(context, args->from, args->force, "Nothing was secured"))
      return;
    if (!context.OpenPort()) return;
    ApplyProtection(context.controls(), args->protection);
    RunChipCommand(context, SecureDeviceCommand);
  });
}

}  // namespace quorvel::cli
