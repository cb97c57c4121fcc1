#pragma once

#include <span>
#include <string_view>

#include <CLI/CLI.hpp>

namespace quorvel::cli {

// Lists under `command`'s help, and under each of its own commands', the options of the
// whole command line (named as in `names`, "--port") that it heeds: its help then shows all
// a user can give it. The exit statuses stay with the program's help.
void ListGlobalOptions(CLI::App& command, std::span<const std::string_view> names);

}  // namespace quorvel::cli
