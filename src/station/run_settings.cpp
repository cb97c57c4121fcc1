/*
 * Turns a station's set-up into the request a production run takes and into the line of options
 * kept with its records. RunRequestFor resolves each unit to a device, copies the programming
 * choices and the serial settings, then calls RecordedOptions for the text. Both read the same
 * set-up and `once`, so a setting added to one usually belongs in the other.
 */
#include "run_settings.h"

#include <cstdio>

#include "link/programmer_port.h"
#include "serial_stamp.h"

namespace quorvel::station {

namespace {

// Indexed by protection level 0 to 3, so the order must not change.
constexpr const char* kLevelNames[4] = {"unprotected", "factory", "field", "full"};

// A path is the device itself; "COMn" goes through the port map as everywhere else.
std::string DeviceOf(const std::string& unit, const std::map<std::string, std::string>& devices) {
  // The map is asked first: a name listed here never reaches the port map.
  if (const auto named = devices.find(unit); named != devices.end()) return named->second;
  return unit.starts_with('/') ? unit : DevicePathForPort(unit);
}

}  // namespace

std::string RecordedOptions(const StationSetup& setup, bool once) {
  std::string text = std::string("station ") + (once ? "start" : "auto") + " --protection " +
                     (setup.protectionFromHex ? "hex" : kLevelNames[setup.protectionLevel & 3]);
  if (!setup.autoVerify) text += " --no-verify";
  if (setup.serialEnabled) {
    char address[16];
    // Hex without 0x, so 16320 is written as 3fc0; eight digits at most, which fit with the
    // closing null.
    std::snprintf(address, sizeof address, "%x", setup.serialAddress);
    text += std::string(" --serial-at ") + address + " --serial-format " + setup.serialFormat +
            " --serial-start " + std::to_string(setup.serialStart);
  }
  return text + " --baud " + std::to_string(setup.baud);
}

production::RunRequest RunRequestFor(const StationSetup& setup, bool once,
                                     const std::map<std::string, std::string>& devices) {
  production::RunRequest settings;
  for (const std::string& unit : setup.units)
    settings.units.push_back({unit, DeviceOf(unit, devices), setup.baud});
  settings.program.autoVerify = setup.autoVerify;
  settings.program.protectionFromHex = setup.protectionFromHex;
  settings.program.protectionLevel = setup.protectionLevel;
  if (setup.serialEnabled) {
    if (const auto format = production::ParseSerialFormat(setup.serialFormat))
      settings.stamp = production::SerialStamp{static_cast<int>(setup.serialAddress), *format};
  }
  // Set with or without a stamp. The set-up panel accepts numbers up to 2^63-1, so the cast keeps
  // their value.
  settings.sequence.start = static_cast<std::int64_t>(setup.serialStart);
  settings.mode = once ? production::StartMode::NowIfPresent : production::StartMode::OnInsertion;
  settings.options = RecordedOptions(setup, once);
  return settings;
}

}  // namespace quorvel::station
