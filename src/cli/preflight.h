#pragma once

#include <string>
#include <vector>

#include "commands.h"

namespace quorvel::cli {

// Shows a file's problems for programming chips from it (production::ImageProblems) as
// failures, or as notes with `force`, and then `refusal` when they stop the command. True when
// it may go on: no problems, or `force`.
bool ShowPreflightProblems(Context& context, const std::vector<std::string>& problems, bool force,
                           const std::string& refusal);

}  // namespace quorvel::cli
