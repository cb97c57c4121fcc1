/*
 * Turns the station's set-up into what a run needs. RunRequestFor finds each unit's device, adds
 * the serial stamp and sequence, and attaches the options text from RecordedOptions; LineSequence
 * picks the numbering from a job or the set-up. The functions keep no state of their own.
 */
#include "run_settings.h"

#include <cstdio>

#include "link/programmer_port.h"
#include "serial_stamp.h"

namespace quorvel::station {

namespace {

// Indexed by protectionLevel, so the order must not change.
constexpr const char* kLevelNames[4] = {"unprotected", "factory", "field", "full"};

// A path is the device itself; "COMn" goes through the port map as everywhere else.
std::string DeviceOf(const std::string& unit, const std::map<std::string, std::string>& devices) {
  // A device given in the map wins, even over a unit that is itself a path.
  if (const auto named = devices.find(unit); named != devices.end()) return named->second;
  return unit.starts_with('/') ? unit : DevicePathForPort(unit);
}

}  // namespace

// Writes the set-up in command-line form. One start at level 2 without verify at 115200 baud gives
// "station start --protection field --no-verify --baud 115200".
std::string RecordedOptions(const StationSetup& setup, bool once) {
  // The mask keeps the index within the four names: a level of 5 would read as 1, factory.
  std::string text = std::string("station ") + (once ? "start" : "auto") + " --protection " +
                     (setup.protectionFromHex ? "hex" : kLevelNames[setup.protectionLevel & 3]);
  if (!setup.autoVerify) text += " --no-verify";
  if (setup.serialEnabled) {
    char address[16];
    // Hexadecimal without a prefix: 496 is written as 1f0.
    std::snprintf(address, sizeof address, "%x", setup.serialAddress);
    text += std::string(" --serial-at ") + address + " --serial-format " + setup.serialFormat +
            " --serial-start " + std::to_string(setup.serialStart);
  }
  return text + " --baud " + std::to_string(setup.baud);
}

production::RunRequest RunRequestFor(const StationSetup& setup, bool once,
                                     const std::map<std::string, std::string>& devices,
                                     production::RunJob job,
                                     std::optional<production::SerialSequence> jobSequence) {
  std::vector<production::UnitPort> units;
  for (const std::string& unit : setup.units) units.push_back({unit, DeviceOf(unit, devices), setup.baud});
  std::optional<production::SerialStamp> stamp;
  if (setup.serialEnabled) {
    if (const auto format = production::ParseSerialFormat(setup.serialFormat))
      stamp = production::SerialStamp{static_cast<int>(setup.serialAddress), *format};
  }
  // A sequence given by the caller wins; otherwise the numbering comes from the set-up alone,
  // since no job is passed to LineSequence here.
  return production::MakeRunRequest(std::move(units),
                                    once ? production::StartMode::NowIfPresent : production::StartMode::OnInsertion,
                                    {setup.autoVerify, setup.protectionFromHex, setup.protectionLevel}, stamp,
                                    jobSequence.value_or(LineSequence(setup, std::nullopt)), RecordedOptions(setup, once), std::move(job));
}

// A job with serial settings replaces the whole sequence. Otherwise only the start comes from the
// set-up, and the other fields keep the defaults of SerialSequence.
production::SerialSequence LineSequence(const StationSetup& setup, const std::optional<jobs::Job>& job) {
  if (job && job->serial) return {job->serial->sequence, job->serial->start, job->serial->step, job->serial->last};
  production::SerialSequence sequence;
  sequence.start = static_cast<std::int64_t>(setup.serialStart);
  return sequence;
}

}  // namespace quorvel::station
