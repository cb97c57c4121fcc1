#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "files/unique_fd.h"

namespace quorvel {

// `path` opened for reading when it is a regular file; an invalid descriptor otherwise. A FIFO
// would wait for a writer and a device may never end, so neither is opened for good, and the
// check is made on what was opened, not on the name. When it is invalid, errno says why: open's
// own, EISDIR for a folder, ENXIO for another kind of file (a FIFO, a device).
UniqueFd OpenRegularFile(const std::string& path);

// The first `limit` bytes of the regular file `path` (all of it when it is shorter), read
// once; whatever follows is never read. Nothing when it cannot be opened as OpenRegularFile
// opens it, or a read fails.
std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t limit);

}  // namespace quorvel
