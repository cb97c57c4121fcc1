#pragma once

#include <string>

namespace quorvel {

// The name under which a save of `name` keeps its new file until it takes the old one's place:
// ".NAME.tmp-PID-N", which no other save, in this process or another, is using.
std::string TemporaryNameFor(const std::string& name);

// Removes what saves of `name` that were killed left in `folder`: the names TemporaryNameFor
// makes, for a process that is gone, and only regular files of ours, so that nothing of
// another user's or of a save still running is touched.
void RemoveLeftoverTemporaries(int folder, const std::string& name);

}  // namespace quorvel
