#include "chip_command_support.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>

#include "common/device_state.h"
#include "common/terminal_text.h"
#include "hexfile/flash_image.h"
#include "hexfile/hex_loader.h"
#include "preflight.h"
#include "run_image.h"
#include "progress_display.h"

namespace quorvel::cli {

CLI::Option* AddProtectionOption(CLI::App& command, std::string& choice, const char* help) {
  // The transform rewrites the value to the spelling in the list, so "FULL" arrives as "full";
  // ApplyProtection relies on that, as it compares exactly. CLI11 writes to `choice` during
  // parsing, so the string must live until then.
  return command.add_option("--protection", choice, help)
      ->type_name(kProtectionChoices)
      ->transform(CLI::IsMember({"unprotected", "factory", "field", "full", "hex"}, CLI::ignore_case)
                  .description(""));
}

void ApplyProtection(MemoryControls& controls, const std::string& choice) {
  // The option's check has turned the choice into one of these, in lower case.
  static constexpr const char* kLevels[] = {"unprotected", "factory", "field", "full"};
  // Set for every choice, so that picking a level also clears "Protection from HEX". "hex" matches
  // no level below and leaves the selected level alone; "field" selects level 2.
  controls.SetProtectionFromHexChecked(choice == "hex");
  for (int level = 0; level < 4; ++level)
    if (choice == kLevels[level]) controls.SetCheckedProtectionLevel(level);
}

bool LoadImageForCommand(Context& context, const std::string& path, bool force,
                         const std::string& action) {
  // Load HEX runs with the idle timer stopped and shows its own messages.
  if (LoadWholeHexFile(context.core().image, context.panel(), context.controls(), path).Loaded()) return true;
  return GoOnWithoutImage(context, path, force, action);
}

bool LoadImageToWrite(Context& context, const std::string& path, bool force,
                      const std::string& action) {
  ImageState& image = context.core().image;
  const LoadResult result = LoadWholeHexFile(image, context.panel(), context.controls(), path);
  if (!result.Loaded()) return GoOnWithoutImage(context, path, force, action);
  return ShowPreflightProblems(context, production::ImageProblems(path, image, result), force, action);
}

bool GoOnWithoutImage(Context& context, const std::string& path, bool force,
                      const std::string& action) {
  const std::string name = EscapeForTerminal(path);
  if (force) {
    context.panel().Note(name + " did not load; going on with the image as it stands (--force)");
    return true;
  }
  context.panel().Note(action + ": " + name + " did not load. --force " +
                       "goes on with the image as it stands.");
  return false;
}

void RunChipCommand(Context& context, void (*command)(CoreState&, Display&, Controls&)) {
  ProgressDisplay progress(context.panel(), context.core().device, std::cerr,
                         ProgressDisplay::StyleFor(context.options.quiet, STDERR_FILENO));
  command(context.core(), progress, context.controls());
  progress.FinishLine();
  context.NoteIfPortShared();
  context.EndIfInterrupted();
}

void NoteVerifyFailure(TerminalDisplay& panel, const VerifyFailure& where) {
  char text[160];
  // With a wrong echo, `read` holds a block number instead of a data byte, and there is no offset
  // to show.
  if (where.wrongEcho) {
    std::snprintf(text, sizeof text,
                  "Verify stopped at block %d: the unit answered for block %d instead", where.block,
                  where.read);
  } else {
    // The flash address is counted from the start of block 0: with blocks of 64 bytes, block 3,
    // offset 5 is 197, shown as 0x00c5.
    std::snprintf(text, sizeof text,
                  "Verify stopped at block %d, offset %d (flash address 0x%04x): expected 0x%02x, "
                  "read 0x%02x",
                  where.block, where.offset, where.block * kBlockSize + where.offset,
                  where.expected, where.read);
  }
  panel.Note(text);
}

}  // namespace quorvel::cli
