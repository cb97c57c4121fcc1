#pragma once

#include <string>

namespace quorvel::cli {

// What a user can do about a port that would not open with `error` (an errno), or "" when
// there is nothing useful to say beyond the system's reason.
std::string PortFailureHint(int error);

}  // namespace quorvel::cli
