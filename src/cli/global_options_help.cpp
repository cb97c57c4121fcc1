#include "global_options_help.h"

#include <memory>
#include <string>
#include <vector>

namespace quorvel::cli {
namespace {

const CLI::App& Root(const CLI::App& command) {
  const CLI::App* app = &command;
  while (app->get_parent() != nullptr) app = app->get_parent();
  return *app;
}

}  // namespace

void ListGlobalOptions(CLI::App& command, std::span<const std::string_view> names) {
  const std::vector<std::string_view> listed(names.begin(), names.end());
  // Written when the help is shown, in the help's own layout, from the options as defined.
  command.footer([&command, listed] {
    const auto formatter = std::dynamic_pointer_cast<CLI::Formatter>(command.get_formatter());
    std::string text = "Global options:\n";
    for (const std::string_view name : listed)
      if (const CLI::Option* option = Root(command).get_option_no_throw(std::string(name)))
        text += formatter->make_option(option, false);
    text.pop_back();  // the footer's own line break follows
    return text;
  });
  for (CLI::App* own : command.get_subcommands([](const CLI::App*) { return true; }))
    ListGlobalOptions(*own, names);
}

}  // namespace quorvel::cli
