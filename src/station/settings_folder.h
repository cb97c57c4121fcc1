#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace quorvel::station {

// The user's private settings folder: $XDG_CONFIG_HOME/quorvel, else ~/.config/quorvel.
// Created 0700 when missing. Refused (with the reason in `error`) when it is a symlink, not a
// folder, not the user's own, or open to others: the program runs as root on production lines,
// so what it reads there must be what this user wrote. Empty path on refusal.
std::filesystem::path PrivateSettingsFolder(std::string& error);

// Reads a regular file that is no symlink, at most `limit` bytes. Empty error code on success;
// a missing file gives errc::no_such_file_or_directory.
std::error_code ReadPrivateFile(const std::filesystem::path& path, std::string& contents,
                                std::size_t limit = 1 << 20);

}  // namespace quorvel::station
