#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <system_error>

namespace quorvel {

// Puts `contents` at `path` all or nothing, and only where the user meant: a regular file or a
// name not yet taken, reached through no link that another user planted in a shared folder
// (ResolveSaveTarget). The bytes go to a new file in the same folder, unnamed where the file
// system allows, which is flushed to disk and only then put in the old one's place; the save
// is done once the folder, which holds the new name, is flushed too. A replaced file keeps its
// permissions, its access control list and, where we may, its owner and group. On failure the
// reason is returned: a SaveRefusal (not a regular file, a planted link or file, a folder that
// is not writable, a list that cannot be kept) or the system's error; nothing is left behind,
// and the old file (if any) is untouched, unless only the folder's flush failed: then the new
// file stands in its place but may not survive a power cut. A new file gets `newFileMode`
// (less the umask). Temporary names that killed saves of the same file left are removed.
std::error_code WriteFileAtomically(const std::string& path, std::string_view contents,
                                    mode_t newFileMode = 0666);

// The refusal WriteFileAtomically(path, ...) would meet before writing, found the same way (a
// new file is made in the folder and thrown away), so that a command can learn it before it
// spends a minute on what it would save. Changes nothing.
std::error_code CheckSaveTarget(const std::string& path);

}  // namespace quorvel
