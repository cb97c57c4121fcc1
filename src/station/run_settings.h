#pragma once

#include <map>
#include <optional>
#include <string>

#include "job.h"
#include "run_request.h"
#include "station_setup.h"

namespace quorvel::station {

// The production run a set-up asks for, all but its image, which the run loads off the
// window's thread. `once`: Start (each unit programs the chip it holds and ends) rather than
// Auto. `devices`: the device behind a unit name that is neither a COM name nor a path (a
// simulated unit's "SIM1"). `job`: the run's job, lot and operator; a job's own sequence
// replaces the set-up's.
production::RunRequest RunRequestFor(const StationSetup& setup, bool once,
                                     const std::map<std::string, std::string>& devices,
                                     production::RunJob job = {},
                                     std::optional<production::SerialSequence> jobSequence = std::nullopt);

// The serial numbers the line hands out: the job's sequence when it numbers its chips, else the
// set-up's one counter from its first number.
production::SerialSequence LineSequence(const StationSetup& setup, const std::optional<jobs::Job>& job);

// The settings that shape each chip's result, as the records keep them with the run: in the
// words of quorvel-cli's options, so a report reads alike for both.
std::string RecordedOptions(const StationSetup& setup, bool once);

}  // namespace quorvel::station
