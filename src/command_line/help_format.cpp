#include "help_format.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "common/terminal_text.h"

namespace quorvel::command_line {
namespace {

constexpr std::size_t kNameColumn = 30;

}  // namespace

WrappedHelp::WrappedHelp(std::size_t width) : width_(width) {
  column_width(std::min(kNameColumn, width / 3));
}

std::string WrappedHelp::Row(const std::string& name, const std::string& description) const {
  const std::size_t column = get_column_width();
  std::string row = "  " + name;
  if (description.empty()) return WrapText(row, width_, 4) + "\n";
  // Two spaces at least between the name and its text, where the man page tells them apart.
  if (row.size() + 2 > column) {
    row = WrapText(row, width_, 4) + "\n";
    row += std::string(column, ' ');
  } else {
    row.resize(column, ' ');
  }
  // The description in its own column, every line of it.
  const std::string wrapped = WrapText(description, width_ - column);
  for (const char c : wrapped) {
    row += c;
    if (c == '\n') row += std::string(column, ' ');
  }
  return row + "\n";
}

std::string WrappedHelp::make_option(const CLI::Option* option, bool isPositional) const {
  // A flag's value when given bare ("--simulate{CY8C27243}") is how it is defined, not how it
  // is written: its description says it.
  std::string name = make_option_name(option, isPositional);
  for (std::size_t open; (open = name.find('{')) != std::string::npos;)
    name.erase(open, name.find('}', open) - open + 1);
  // The name column holds the option and its value; its default, what it needs and what it
  // excludes are said after its text, in words.
  std::string opts = make_option_opts(option);
  opts = opts.substr(0, std::min(opts.find(" Needs:"), opts.find(" Excludes:")));
  std::vector<std::string> said;
  const std::string& value = option->get_default_str();
  if (const std::size_t at = opts.find("=" + value); !value.empty() && at != std::string::npos) {
    opts.erase(at, value.size() + 1);
    said.push_back("default: " + value);
  }
  // CLI11 keeps these as sets of pointers, whose order changes from one build to the next.
  const auto names = [](const std::set<CLI::Option*>& options) {
    std::string sorted;
    std::vector<std::string> list;
    for (const CLI::Option* other : options) list.push_back(other->get_name());
    std::sort(list.begin(), list.end());
    for (const std::string& name : list) sorted += (sorted.empty() ? "" : ", ") + name;
    return sorted;
  };
  if (!option->get_needs().empty()) said.push_back("needs " + names(option->get_needs()));
  if (!option->get_excludes().empty()) said.push_back("not with " + names(option->get_excludes()));
  std::string also;
  for (const std::string& part : said) also += (also.empty() ? "" : "; ") + part;
  std::string description = make_option_desc(option);
  if (!also.empty()) description += (description.empty() ? "(" : " (") + also + ")";
  return Row(name + opts, description);
}

std::string WrappedHelp::make_subcommand(const CLI::App* command) const {
  return Row(command->get_display_name(true), command->get_description());
}

std::string WrappedHelp::make_description(const CLI::App* app) const {
  // A line between it and the usage, as between the other parts.
  const std::string description = WrapText(CLI::Formatter::make_description(app), width_);
  return description.empty() ? description : description + "\n";
}

std::string WrappedHelp::make_footer(const CLI::App* app) const {
  return WrapText(CLI::Formatter::make_footer(app), width_);
}

std::string WrappedHelp::make_usage(const CLI::App* app, std::string name) const {
  return WrapText(CLI::Formatter::make_usage(app, std::move(name)), width_, 7);
}

}  // namespace quorvel::command_line
