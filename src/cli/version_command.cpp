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
// A byte of the unit's answer as the terminal may show it: anything but printable ASCII as
// \xNN, so that a unit can never send the terminal an escape sequence.
std::string Printable(std::uint8_t byte) {
  if (byte >= 0x20 && byte < 0x7f && byte != '\\') return std::string(1, static_cast<char>(byte));
  static constexpr char kDigits[] = "0123456789abcdef";
  return std::string("\\x") + kDigits[byte >> 4] + kDigits[byte & 0xf];
}

std::string DeviceTypeCaption(const SerialLink& link) {
  std::string caption = " ";
  const std::uint32_t end = std::min(link.BytesRead, kDeviceTypeScan);
  for (std::uint32_t i = 0; i < end && link.RxBuffer[i] != kCarriageReturn; ++i)
    caption += Printable(link.RxBuffer[i]);
  return caption;
}

std::string VersionCaption(const SerialLink& link) {
  std::string caption = Printable(link.RxBuffer[0]);
  caption += '.';
  if (link.BytesRead > 1) caption += Printable(link.RxBuffer[1]);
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
