#pragma once

#include <string>
#include <vector>

#include "commands.h"
#include "hexfile/hex_loader.h"

namespace quorvel::cli {

// What is wrong with a file that loaded, for programming a chip from it: no data records
// (Program would erase the chip for nothing in it), or a checksum record that is not
// the sum of the data (Program would erase and write the chip, then end in "Checksum
// error"). One line each, naming `path` escaped for the terminal; none when the file is fit.
std::vector<std::string> PreflightProblems(const std::string& path, const ImageState& image,
                                           const LoadResult& result);

// Shows `problems` as failures, or as notes with `force`, and then `refusal` when they stop
// the command. True when it may go on: no problems, or `force`.
bool ShowPreflightProblems(Context& context, const std::vector<std::string>& problems, bool force,
                           const std::string& refusal);

// The same for a file given to a run of several units (or the production line), before any
// unit is touched: loads it on its own, quietly (each unit loads it again and says what is
// wrong with it). Shows the problems; false when they stop the run, which `force` prevents.
bool PreflightFileForUnits(Context& context, const std::string& path, bool force);

}  // namespace quorvel::cli
