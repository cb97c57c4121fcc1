#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "commands.h"
#include "common/system_texts.h"
#include "common/terminal_text.h"
#include "link/query_captions.h"
#include "option_checks.h"
#include "unit_versions.h"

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
    const VersionResult result = Version(context, {std::chrono::milliseconds(*pauseMs)});
    if (!result.asked) return;
    const struct {
      const char* label;
      const std::optional<std::string>& answer;
    } lines[] = {
        {"Device type: ", result.deviceType},
        {"Software version:", result.software},
        {"Hardware version:", result.hardware},
    };
    for (const auto& [label, answer] : lines) {
      std::string line = label;
      line.resize(18, ' ');  // the answers start in one column, as in the window
      // The unit's bytes, whatever they are, never reach the terminal as they are; the spaces
      // it may start its answer with would move it out of the column.
      line += answer ? EscapeForTerminal(answer->substr(std::min(answer->find_first_not_of(' '), answer->size())))
                     : std::string(kNoAnswerCaption);
      context.panel().Result(line);
    }
    // The window shows a missing answer only in red; a script needs the status to see it.
    if (result.Unanswered()) {
      context.panel().ShowMessage(texts::kErrorCommunication);
      context.NoteIfPortShared();
    }
  });
}

}  // namespace quorvel::cli
