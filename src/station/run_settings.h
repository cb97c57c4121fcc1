#pragma once

#include <map>
#include <string>

#include "station_setup.h"
#include "run_engine.h"

namespace quorvel::station {

// The production run a set-up asks for, all but its image, which the run loads off the
// window's thread. `once`: Start (each unit programs the chip it holds and ends) rather than
// Auto. `devices`: the device behind a unit name that is neither a COM name nor a path (a
// simulated unit's "SIM1").
production::RunRequest RunRequestFor(const StationSetup& setup, bool once,
                                     const std::map<std::string, std::string>& devices);

// The settings that shape each chip's result, as the records keep them with the run: in the
// words of quorvel-cli's options, so a report reads alike for both.
std::string RecordedOptions(const StationSetup& setup, bool once);

}  // namespace quorvel::station
