#pragma once

#include <string>
#include <vector>

#include "unit_result.h"

namespace quorvel::cli {

// Appends one CSV row per unit to the production log `path` (time, port, chip, file, file
// checksum, chip checksum, result), with a header row when the file is new or empty.
// False, with `error` set, when the log cannot be written.
bool AppendProductionLog(const std::string& path, const std::string& hexFile,
                         const std::vector<UnitResult>& results, std::string& error);

// Opens the log `path` for appending, making it when it is missing, before any unit is
// touched, so that a run never ends with results it cannot record. False, with `error` set,
// when it cannot be written or is no regular file.
bool CheckProductionLog(const std::string& path, std::string& error);

}  // namespace quorvel::cli
