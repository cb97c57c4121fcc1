#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "commands.h"
#include "program_settings.h"
#include "records_store.h"
#include "serial_stamp.h"

namespace quorvel::cli {

// What `program` is asked to do, as the options give it.
struct ProgramRequest {
  std::string file;
  production::ProgramSettings program;
  bool force = false;    // program even when the file does not load or has problems
  std::string logPath;   // --log: a CSV row per chip as well
  bool json = false;     // --json: JSON lines on stdout instead of text
  std::string db;        // --db; empty: production.db (simulation.db) in the settings folder
  bool autoMode = false;  // --auto: program on insertion, until --count chips or a signal
  int count = 0;
  std::optional<production::SerialStamp> stamp;
  production::SerialSequence sequence;  // where the stamped numbers come from
  std::string options;  // the settings as the records keep them
  // A job's image, programmed instead of reading `file` (which then names the job).
  std::optional<std::string> imageBytes;
  std::string expectedChip;  // a job's chip: a unit holding another type refuses it
  // What the records keep of the run's job, lot and operator; empty without.
  std::string jobName;
  std::string jobChecksum;
  std::string lot;
  std::string operatorName;
};

// Programs the chip of one unit, of every unit of a gang at once, or (--auto) each chip as it
// is inserted on every unit: all runs of the one engine, which records every chip. The file
// is read once, before any unit is touched. The exit status is the first error's shown (one
// unit), that of the first unit that failed in the order the ports were given (a gang), or of
// the first chip that failed (--auto); 128 + the signal when one stopped the run.
void Program(Context& context, const ProgramRequest& request);

}  // namespace quorvel::cli
