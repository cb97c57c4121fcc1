#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "commands.h"
#include "common/system_texts.h"
#include "common/terminal_text.h"
#include "link/exchanges.h"
#include "link/query_captions.h"
#include "option_checks.h"

namespace quorvel::cli {

void AddVersionCommand(CLI::App& app, Context& context) {
  CLI::App* command = app.add_subcommand(
      "version",
      "Ask the programmer unit for its device type, software version and hardware version (\"" +
          std::string(kNoAnswerCaption) + "\" where it gave no answer)");
  // The window's pause is all a unit gets; an adapter that holds short replies back, or a
  // simulated unit on a busy machine, may need longer.
  auto pauseMs = std::make_shared<int>(static_cast<int>(SerialLink::kQueryPause.count()));
  command_line::CheckWholeNumber(
      command
          ->add_option("--wait", *pauseMs,
                       "How long each question waits for its answer, in milliseconds; what "
                       "has come by then is the answer")
          ->type_name("MS")
          ->capture_default_str(),
      1, 60000);
  command->callback([&context, pauseMs] {
    if (!context.OpenPort()) return;
    SerialLink& link = context.core().link;
    link.QueryPause = std::chrono::milliseconds(*pauseMs);
    const struct {
      char letter;
      const char* label;
      std::string (*caption)(std::span<const std::uint8_t>);
    } queries[] = {
        {'i', "Device type: ", DeviceTypeCaption},
        {'s', "Software version:", VersionCaption},
        {'v', "Hardware version:", VersionCaption},
    };
    bool unanswered = false;
    for (const auto& query : queries) {
      const std::vector<std::uint8_t> answer = Query(link, query.letter);
      std::string line = query.label;
      line.resize(18, ' ');  // the answers start in one column, as in the window
      if (!answer.empty()) {
        // The unit's bytes, whatever they are, never reach the terminal as they are.
        line += EscapeForTerminal(query.caption(answer));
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
