/*
 * Gathers a face's choices into one RunRequest, moving what it took by value and spreading the job
 * over the request's own fields.
 */
#include "run_request.h"

#include <utility>

namespace quorvel::production {

RunRequest MakeRunRequest(std::vector<UnitPort> units, StartMode mode,
                          const ProgramSettings& program, std::optional<SerialStamp> stamp,
                          SerialSequence sequence, std::string options, RunJob job) {
  // The image pointer starts null and units dereference it for a found chip, so it must be set
  // before the run.
  RunRequest request;
  request.units = std::move(units);
  request.mode = mode;
  request.program = program;
  request.stamp = std::move(stamp);
  request.sequence = std::move(sequence);
  request.options = std::move(options);
  request.expectedChip = std::move(job.chip);
  request.jobName = std::move(job.name);
  request.jobChecksum = std::move(job.checksum);
  request.lot = std::move(job.lot);
  request.operatorName = std::move(job.operatorName);
  return request;
}

}  // namespace quorvel::production
