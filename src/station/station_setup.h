#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quorvel::station {

// Everything the station needs to start a run, as the set-up panel shows it. Kept in the
// settings folder, so the next start is ready to go.
struct StationSetup {
  std::string hexFile;
  std::vector<std::string> units;  // COM names or device paths, in tile order
  std::map<std::string, std::string> unitLabels;  // a unit's own name on its tile
  std::set<std::string> unitsOff;  // switched off: shown, but left out of every run
  int baud = 57600;                // one speed for the whole station
  bool protectionFromHex = true;   // else protectionLevel's byte for every block
  int protectionLevel = 0;         // 0..3: unprotected, factory, field, full
  bool autoVerify = true;
  bool serialEnabled = false;
  std::uint32_t serialAddress = 0;
  std::string serialFormat;        // the stamp's format name; empty: the first one offered
  std::uint64_t serialStart = 1;   // the first number, until the database has handed one out
  std::string database;            // SQLite file or postgresql:// address; empty: the default
  int target = 0;                  // chips to make, shown against the count; 0: no target
  bool failSound = true;           // a sound on each FAIL
  std::string passSound = "none";  // one of kPassSounds
  std::string windowGeometry;      // where the window was, as Qt saves it (base64); empty: maximised

  bool operator==(const StationSetup&) const = default;
};

inline constexpr int kMostUnits = 64;
// The sounds a PASS may make, by name; "none" is silence.
inline constexpr const char* kPassSounds[] = {"none", "chime", "click"};

// The set-up as text and back. Unknown keys are ignored and missing ones keep their defaults,
// so an older file still starts the station; a value of the wrong type is an error.
std::string SetupToText(const StationSetup& setup);
std::optional<StationSetup> SetupFromText(const std::string& text, std::string& error);

// The set-up file in the private settings folder. Load gives the defaults, with no error, when
// there is no file yet; `error` says why a file that is there could not be used.
std::filesystem::path SetupFilePath(std::string& error);
StationSetup LoadSetup(const std::filesystem::path& file, std::string& error);
bool SaveSetup(const std::filesystem::path& file, const StationSetup& setup, std::string& error);

}  // namespace quorvel::station
