#pragma once

#include <filesystem>

namespace quorvel::production {

// The folder for the program's own settings and records: $XDG_CONFIG_HOME/quorvel, else
// ~/.config/quorvel. Empty when neither variable gives an absolute path.
std::filesystem::path SettingsFolder();

// Makes `folder` exist as a private folder (0700) of ours. An existing one must be a real
// folder (no symbolic link) owned by us. Throws RecordsError saying what is wrong.
void PreparePrivateFolder(const std::filesystem::path& folder);

// A database file we may open and write: absent, or a regular file that is no symbolic link;
// the same for the journal files SQLite keeps beside it. Throws RecordsError otherwise.
void CheckDatabaseFile(const std::filesystem::path& file);

}  // namespace quorvel::production
