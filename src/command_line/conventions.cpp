#include "conventions.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "common/terminal_text.h"
#include "help_format.h"

namespace quorvel::command_line {
namespace {

// The optimal string alignment distance: insertions, deletions, substitutions and swaps of
// two neighbouring letters, each one edit.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

std::vector<std::string> CommandNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
    names.push_back(command->get_name());
  return names;
}

// A word where a command should stand, that is none.
std::optional<std::string> UnknownCommandText(const CLI::App& app, const CLI::Error& error) {
  if (!dynamic_cast<const CLI::ExtrasError*>(&error) || !app.get_subcommands().empty())
    return std::nullopt;
  const std::vector<std::string> names = CommandNames(app);
  const std::vector<std::string> extras = app.remaining();
  if (names.empty() || extras.empty() || extras.front().starts_with("-")) return std::nullopt;
  const std::string word = EscapeForTerminal(extras.front());
  if (const auto nearest = NearestCommand(app, extras.front()))
    return word + " is not a command: did you mean " + *nearest + "?";
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
  return word + " is not a command: " + list;
}

// CLI11 puts the option's name before what its check says; a check that names the option
// itself ("--count must be 1 or more") is shown as it is.
std::string WithoutRepeatedName(const std::string& text) {
  const std::size_t colon = text.find(": ");
  if (colon == std::string::npos) return text;
  const std::string name = text.substr(0, colon);
  const std::string rest = text.substr(colon + 2);
  return rest.starts_with(name + " ") ? rest : text;
}

}  // namespace

std::optional<std::string> NearestCommand(const CLI::App& app, std::string_view word) {
  std::optional<std::string> nearest;
  std::size_t best = 0;
  for (const std::string& name : CommandNames(app)) {
    const std::size_t distance = EditDistance(word, name);
    if (!nearest || distance < best) nearest = name, best = distance;
  }
  // Near enough to be a slip of the fingers, not another word altogether.
  if (!nearest || best > std::max<std::size_t>(2, word.size() / 3)) return std::nullopt;
  return nearest;
}

std::string FailureText(const CLI::App& app, const CLI::Error& error) {
  const std::string said = UnknownCommandText(app, error).value_or(
      EscapeForTerminal(WithoutRepeatedName(error.what())));
  return said + "\nRun with --help for more information.\n";
}

void FollowConventions(CLI::App& app, const std::string& versionText) {
  app.formatter(std::make_shared<WrappedHelp>(HelpWidth()));
  app.set_help_flag("-h,--help", "Show this help and exit");
  app.set_version_flag("-V,--version", versionText, "Show the version and exit");
  app.failure_message(
      [](const CLI::App* failed, const CLI::Error& error) { return FailureText(*failed, error); });
}

}  // namespace quorvel::command_line
