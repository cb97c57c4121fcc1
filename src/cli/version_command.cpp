#include <CLI/CLI.hpp>

#include <chrono>
#include <memory>
#include <string>

#include "commands.h"
#include "common/system_texts.h"
#include "link/exchanges.h"
#include "link/query_captions.h"

namespace quorvel::cli {

namespace {

// A byte of the unit's answer as the terminal may show it: anything but printable ASCII as
// \xNN, so that a unit can never send the terminal an escape sequence.
std::string Printable(std::uint8_t byte) {
  if (byte >= 0x20 && byte < 0x7f && byte != '\\') return std::string(1, static_cast<char>(byte));
  static constexpr char kDigits[] = "0123456789abcdef";
  return std::string("\\x") + kDigits[byte >> 4] + kDigits[byte & 0xf];
}

std::string Printable(const std::string& caption) {
  std::string shown;
  for (char c : caption) shown += Printable(static_cast<std::uint8_t>(c));
  return shown;
}

}  // namespace

void AddVersionCommand(CLI::App& app, Context& context) {
  CLI::App* command = app.add_subcommand(
      "version",
      "Ask the programmer unit for its device type, software version and hardware version (\"" +
          std::string(kNoAnswerCaption) + "\" where it gave no answer)");
  // The window's pause is all a unit gets; an adapter that holds short replies back, or a
  // simulated unit on a busy machine, may need longer.
  auto pauseMs = std::make_shared<int>(static_cast<int>(SerialLink::kQueryPause.count()));
  command
      ->add_option("--wait", *pauseMs,
                   "How long each question waits for its answer, in milliseconds; what has "
                   "come by then is the answer")
      ->type_name("MS")
      ->check(CLI::Range(1, 60000).description(""))
      ->capture_default_str();
  command->callback([&context, pauseMs] {
    if (!context.OpenPort()) return;
    SerialLink& link = context.core().link;
    link.QueryPause = std::chrono::milliseconds(*pauseMs);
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
        line += Printable(query.caption(link));
      } else {
        line += kNoAnswerCaption;
        unanswered = true;
      }
      context.panel().Result(line);
    }
    // The window shows a missing answer only in red; a script needs the status to see it.
    if (unanswered) context.panel().ShowMessage(texts::kErrorCommunication);
  });
}

}  // namespace quorvel::cli
