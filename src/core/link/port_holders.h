#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace quorvel {

// A process that holds a port open.
struct PortHolder {
  pid_t pid = 0;
  std::string name;  // its command name as the kernel keeps it (up to 15 characters)
};

// The other processes that hold the device at `devicePath` open, as /proc shows them: the
// same device (not the same path), held by a process that is neither this one nor one that
// holds a pseudo-terminal's master for it (the simulator keeps its slave open itself). A
// program that took no lock on the port opens it beside us, and its reads take the unit's
// replies. Processes this user may not look into are not seen. It walks every process, so it
// is for after a failure, never on the way to the first byte.
std::vector<PortHolder> OtherPortHolders(const std::string& devicePath);

}  // namespace quorvel
