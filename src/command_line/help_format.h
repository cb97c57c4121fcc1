#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

namespace quorvel::command_line {

// CLI11's help laid out to `width`: the options and commands in two columns, a description
// that does not fit wrapped in its column, the free texts wrapped, no line longer than
// `width`. Set it on the app before its subcommands are added, which take it over.
class WrappedHelp : public CLI::Formatter {
 public:
  explicit WrappedHelp(std::size_t width);

  std::string make_option(const CLI::Option* option, bool isPositional) const override;
  std::string make_subcommand(const CLI::App* command) const override;
  std::string make_description(const CLI::App* app) const override;
  std::string make_footer(const CLI::App* app) const override;
  std::string make_usage(const CLI::App* app, std::string name) const override;

 private:
  // One row: the name, then the description from the column on.
  std::string Row(const std::string& name, const std::string& description) const;

  std::size_t width_;
};

}  // namespace quorvel::command_line
