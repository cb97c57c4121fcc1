#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <system_error>

namespace quorvel {

// Puts `contents` at `path` all or nothing, and only where the user meant: a regular file or a
// name not yet taken, reached through no link that another user planted in a shared folder
// (ResolveSaveTarget). The bytes go to a new file in the same folder, unnamed where the file
// system allows, which is flushed to disk and only then put in the old one's place; a replaced
// file keeps its permissions and, where we may, its owner and group. On failure the old file
// (if any) is untouched, nothing is left behind, and the reason is returned: a SaveRefusal
// (not a regular file, a planted link, a folder that is not writable) or the system's error.
// A new file gets `newFileMode` (less the umask).
std::error_code WriteFileAtomically(const std::string& path, std::string_view contents,
                                    mode_t newFileMode = 0666);

}  // namespace quorvel
