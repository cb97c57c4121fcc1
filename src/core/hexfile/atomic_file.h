#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace quorvel {

// Puts `contents` at `path` all or nothing: the bytes go to a temporary file beside it, which
// is flushed to disk and only then renamed over the old file. On failure the old file (if
// any) is untouched, the temporary file is removed, and the reason is returned.
std::error_code WriteFileAtomically(const std::string& path, std::string_view contents);

}  // namespace quorvel
