#include <CLI/CLI.hpp>

#include <memory>
#include <string>

#include "chip_command_support.h"
#include "commands.h"
#include "device/device_commands.h"
#include "gang_run.h"

namespace quorvel::cli {
namespace {

struct ProgramArguments {
  std::string file;
  std::string protection = "hex";
  bool noVerify = false;
  bool force = false;
  std::string log;
  bool json = false;
};

void AddProgramCommand(CLI::App& app, Context& context) {
  CLI::App* command = AddChipSubcommand(
      app, "program",
      "Load a HEX file as Load HEX does, then program it: erase, write, verify, secure and "
      "compare the chip's checksum with the file's");
  auto args = std::make_shared<ProgramArguments>();
  command->add_option("FILE", args->file, "The HEX file to program")->required();
  AddProtectionOption(*command, args->protection,
                      "The protection bytes to secure the chip with: a level, or hex for the "
                      "file's protection record")
      ->capture_default_str();
  command->add_flag("--no-verify", args->noVerify,
                    "Do not read the chip back after writing (Auto Verify off for this run)");
  command->add_flag("--force", args->force,
                    "Program even when FILE does not load, from the image as it stands");
  command->add_option("--log", args->log,
                      "Append one CSV row per unit to this production log: time, port, chip, "
                      "file, file checksum, chip checksum, result")
      ->type_name("CSV");
  command->add_flag("--json", args->json,
                    "Print every step, progress and result as one JSON object a line on stdout");
  command->footer(command->get_footer() +
                  "\nGang programming: give --port once per programmer unit; all are programmed "
                  "at once,\neach with its own progress line and result, then a summary table. "
                  "The exit status is that\nof the first unit that failed, in the order the "
                  "ports were given.\n");
  command->callback([&context, args] {
    const GangRequest gang{args->file, args->log, args->json, args->force};
    if (WantsGangRun(context, gang)) {
      TerminalPanel& panel = context.panel();
      ApplyProtection(panel, args->protection);
      panel.SetAutoVerifyChecked(!args->noVerify);
      RunGangProgram(context, gang);
      return;
    }
    if (!LoadImageForCommand(context, args->file, args->force, "Nothing was programmed")) return;
    if (!context.OpenPort()) return;
    TerminalPanel& panel = context.panel();
    ApplyProtection(panel, args->protection);
    panel.SetAutoVerifyChecked(!args->noVerify);
    RunChipCommand(context, ProgramCommand);
    NoteVerifyFailure(context);
  });
}

const CommandRegistration kProgram{kOrderProgram, AddProgramCommand};

}  // namespace
}  // namespace quorvel::cli
