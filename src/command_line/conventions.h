#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

namespace quorvel::command_line {

// What every one of our command-line programs does alike: -h/--help, -V/--version printing
// `versionText`, help wrapped to the terminal, and the parser's complaints as FailureText
// puts them. Call it before the subcommands are added, which take it over.
void FollowConventions(CLI::App& app, const std::string& versionText);

// The parser's complaint `error` as the user reads it: escaped for the terminal, in an
// option's own words, a word that is no command answered with the command nearest to it,
// and where to read more.
std::string FailureText(const CLI::App& app, const CLI::Error& error);

// The command of `app` that `word` was most likely meant to be (by edit distance, with a
// swap of two letters as one edit), when one is near enough.
std::optional<std::string> NearestCommand(const CLI::App& app, std::string_view word);

}  // namespace quorvel::command_line
