#pragma once

#include <string>

#include "commands.h"
#include "program_run.h"

namespace quorvel::cli {

// `program --job`: loads the job at `path` and takes from it everything a run of it is: the
// image's bytes, the chip, the protection, Auto Verify, the serial stamp and sequence, and
// the job's name and checksum for the records. A job that is refused, or that needs a lot or
// an operator the request lacks, is told (exit 2) and false returned, before any unit is
// touched.
bool TakeJob(Context& context, const std::string& path, ProgramRequest& request);

// The lot and operator of a run, as typed or scanned: text that may reach a terminal, and
// present when the job requires them. Told (exit 2) and false otherwise.
bool CheckLotAndOperator(Context& context, const ProgramRequest& request, bool lotRequired = false,
                         bool operatorRequired = false);

// "Job line-a, checksum 086ca620, lot L-26-118, operator Ann": what a run of a job shows
// wherever it shows itself. Empty without a job.
std::string JobLine(const ProgramRequest& request);

}  // namespace quorvel::cli
