#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "commands.h"
#include "serial_stamp.h"

namespace quorvel::cli {

// `program FILE --auto`: the production loop on every --port.
struct AutoRequest {
  std::string file;
  std::string db;       // --db; empty: production.db in the settings folder
  std::string logPath;  // --log: a CSV row per chip as well
  bool json = false;
  int count = 0;        // --count; 0: until stopped
  std::optional<production::SerialStamp> stamp;
  std::int64_t serialStart = 1;
  std::string options;  // the settings as the records keep them
};

// Keeps every unit armed and programs each chip as it is inserted, until --count chips are
// done or a signal stops the run, then prints each unit's counts and the time. The exit
// status is that of the first failure's kind (0 when every chip passed), 128 + the signal
// when one stopped the run.
void RunAutoProgram(Context& context, const AutoRequest& request);

}  // namespace quorvel::cli
