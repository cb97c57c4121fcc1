#include <CLI/CLI.hpp>

#include <algorithm>
#include <string>

#include "commands.h"
#include "common/system_texts.h"
#include "link/exchanges.h"

namespace quorvel::cli {
namespace {

constexpr std::uint32_t kDeviceTypeScan = 40;
constexpr std::uint8_t kCarriageReturn = 13;

// As the Firmware Version window shows the answers: the device type after a blank, up to its
// CR and at most 40 characters; a version as "x.y". Like the window, never past what came.
std::string DeviceTypeCaption(const SerialLink& link) {
  std::string caption = " ";
  const std::uint32_t end = std::min(link.BytesRead, kDeviceTypeScan);
  for (std::uint32_t i = 0; i < end && link.RxBuffer[i] != kCarriageReturn; ++i)
    caption += static_cast<char>(link.RxBuffer[i]);
  return caption;
}

std::string VersionCaption(const SerialLink& link) {
  std::string caption(1, static_cast<char>(link.RxBuffer[0]));
  caption += '.';
  if (link.BytesRead > 1) caption += static_cast<char>(link.RxBuffer[1]);
  return caption;
}

void AddVersionCommand(CLI::App& app, Context& context) {
  CLI::App* command = app.add_subcommand(
      "version",
      "Ask the programmer unit for its device type, software version and hardware version "
      "(\"None\" where it gave no answer)");
  command->callback([&context] {
    if (!context.OpenPort()) return;
    SerialLink& link = context.core().link;
    const struct {
      char letter;
      const char* label;
      std::string (*caption)(const SerialLink&);
    } queries[] = {
        {'i', "Device type: ", DeviceTypeCaption},
        {'s', "Software version:", VersionCaption},
        {'v', "Hardware version:", VersionCaption},
    };
    bool unanswered = false;
    for (const auto& query : queries) {
      QueryExchange(link, query.letter);
      std::string line = query.label;
      line.resize(18, ' ');  // the answers start in one column, as in the window
      if (link.BytesRead > 0) {
        line += query.caption(link);
      } else {
        line += "None";
        unanswered = true;
      }
      context.panel().Result(line);
    }
    // The window shows a missing answer only in red; a script needs the status to see it.
    if (unanswered) context.panel().ShowMessage(texts::kErrorCommunication);
  });
}

const CommandRegistration kVersion{kOrderVersion, AddVersionCommand};

}  // namespace
}  // namespace quorvel::cli
