#pragma once

#include <string>

#include "job.h"
#include "station_setup.h"

namespace quorvel::station {

// The set-up a job makes of `setup`: its image (written to the private settings folder, from
// where each run loads it), protection, verify and serial numbers. False, and why in `error`,
// when the image could not be put there.
bool SetupForJob(const jobs::Job& job, StationSetup& setup, std::string& error);

}  // namespace quorvel::station
