#pragma once

#include <system_error>

#include "files/save_target.h"

namespace quorvel {

// Gives the new file `fd` what the regular file it replaces (target.existing) had: its owner
// and group where we may give them, its permissions, and its access control list, so that a
// save changes nobody's access to it. A list that cannot be given is an AclNotKept refusal.
std::error_code TakeOverAttributes(int fd, const SaveTarget& target);

}  // namespace quorvel
