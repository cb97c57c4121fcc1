#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace quorvel {

// Settings that are not conf.inf (the port map, the station's set-up, the production records)
// live in $XDG_CONFIG_HOME/quorvel, else ~/.config/quorvel. Empty when neither variable gives
// an absolute path.
std::filesystem::path SettingsFolderPath();

// Makes `folder` exist as a private folder (0700) of this user's. Refused (false, with the
// reason in `error`) when it is a symlink, not a folder or another user's: the program runs as
// root on production lines, so what it reads there must be what this user wrote. A folder of
// ours that is open to others is made private.
bool MakePrivateFolder(const std::filesystem::path& folder, std::string& error);

// SettingsFolderPath(), made private as above. Empty path on refusal.
std::filesystem::path PrivateSettingsFolder(std::string& error);

// Reads a regular file of this user's that is no symlink, at most `limit` bytes. Empty error
// code on success; a missing file gives errc::no_such_file_or_directory, a file of another
// user's errc::permission_denied.
std::error_code ReadPrivateFile(const std::filesystem::path& path, std::string& contents,
                                std::size_t limit = 1 << 20);


}  // namespace quorvel
