#pragma once

#include <string>

#include "files/unique_fd.h"

namespace quorvel {

// `path` opened for reading when it is a regular file; an invalid descriptor otherwise. A FIFO
// would wait for a writer and a device may never end, so neither is opened for good, and the
// check is made on what was opened, not on the name.
UniqueFd OpenRegularFile(const std::string& path);

}  // namespace quorvel
