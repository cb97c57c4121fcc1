#include "built_in_simulator.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "files/atomic_file.h"
#include "settings/settings_folder.h"

namespace quorvel::cli {

namespace {

constexpr std::size_t kProtectionSize = 64;

std::filesystem::path CacheFolder() {
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/')
    return std::filesystem::path(cache) / "quorvel";
  if (const char* home = std::getenv("HOME"); home && *home == '/')
    return std::filesystem::path(home) / ".cache" / "quorvel";
  return {};
}

sim::SimOptions OptionsFor(const std::string& chipName, bool pace) {
  sim::SimOptions options;
  // The option's check has let only known names through.
  options.chip = sim::ChipFromName(chipName).value_or(sim::Chip::CY8C27243);
  options.pace = pace;
  return options;
}

}  // namespace

BuiltInSimulator::BuiltInSimulator(const std::string& chipName, const std::string& comName,
                                   bool pace)
    : unit_(OptionsFor(chipName, pace)) {
  const sim::Chip chip = OptionsFor(chipName, pace).chip;
  if (chip == sim::Chip::None) return;
  const std::filesystem::path folder = CacheFolder();
  if (folder.empty())
    throw ChipCacheError("no folder to keep the simulated chip in: neither XDG_CACHE_HOME nor "
                         "HOME is an absolute path");
  // Checked before the unit is touched, so that a run never ends with a chip it cannot keep.
  std::string error;
  if (!MakePrivateFolder(folder, error)) throw ChipCacheError(error);
  file_ = folder / ("simulated-" + comName + "-" + sim::ChipName(chip) + ".chip");
  Restore(chip);
}

void BuiltInSimulator::Restore(sim::Chip chip) {
  size_ = unit_.Flash().size() + kProtectionSize;
  std::string bytes;
  // At most one chip's worth, from a regular file that is no link.
  const std::error_code error = ReadPrivateFile(file_, bytes, size_);
  if (error == std::errc::no_such_file_or_directory) return;  // an erased chip
  if (error == std::errc::invalid_argument)
    throw ChipCacheError(file_.string() + ": not a regular file");
  if (error == std::errc::too_many_symbolic_link_levels)
    throw ChipCacheError(file_.string() + ": a symlink, which is not followed");
  if (error && error != std::errc::file_too_large) throw ChipCacheError(file_.string() + ": " + error.message());
  if (error || bytes.size() != size_) {
    SetAsideDamaged(chip);
    return;
  }
  const auto flashEnd = bytes.begin() + static_cast<std::ptrdiff_t>(size_ - kProtectionSize);
  unit_.SetFlash({bytes.begin(), flashEnd});
  std::array<std::uint8_t, kProtectionSize> protection{};
  std::copy(flashEnd, bytes.end(), protection.begin());
  unit_.SetProtection(protection);
}

// Our own regular file, of the wrong size: no chip can be read from it. It is kept under a
// name of its own beside the others set aside before, in case someone wants to know how it
// came about.
void BuiltInSimulator::SetAsideDamaged(sim::Chip chip) {
  std::error_code unknown;
  const std::uintmax_t found = std::filesystem::file_size(file_, unknown);
  const std::string what = file_.string() + (unknown ? " is" : " holds " + std::to_string(found) + " bytes,") +
                           " not a kept " + sim::ChipName(chip) + " (" + std::to_string(size_) + " bytes)";
  constexpr int kMostSetAside = 100;
  for (int n = 1; n <= kMostSetAside; ++n) {
    const std::filesystem::path aside = file_.string() + ".damaged" + (n == 1 ? "" : "-" + std::to_string(n));
    std::error_code taken;
    if (std::filesystem::exists(std::filesystem::symlink_status(aside, taken))) continue;
    std::error_code renamed;
    std::filesystem::rename(file_, aside, renamed);
    if (renamed) throw ChipCacheError(what + ", and it could not be set aside: " + renamed.message());
    setAside_ = "The simulated chip could not be read back: " + what + "; it is set aside as " +
                aside.string() + ", and the socket holds an erased chip";
    return;
  }
  throw ChipCacheError(what + ", and " + std::to_string(kMostSetAside) +
                       " damaged ones are set aside beside it already: remove them");
}

bool BuiltInSimulator::KeepChip(std::string& error) const {
  if (file_.empty()) return true;
  const std::vector<std::uint8_t> flash = unit_.Flash();
  if (flash.size() + kProtectionSize != size_) {
    // The socket is empty now (the chip was taken out): the next run gets a fresh chip.
    std::error_code removed;
    std::filesystem::remove(file_, removed);
    if (removed) error = file_.string() + ": " + removed.message();
    return !removed;
  }
  const auto protection = unit_.Protection();
  std::string bytes(flash.begin(), flash.end());
  bytes.append(protection.begin(), protection.end());
  // All or nothing, so that two runs at once leave one whole chip or the other.
  if (const std::error_code failure = WriteFileAtomically(file_.string(), bytes)) {
    error = file_.string() + ": " + failure.message();
    return false;
  }
  return true;
}

}  // namespace quorvel::cli
