#include "built_in_simulator.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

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
  if (folder.empty()) return;
  file_ = folder / ("simulated-" + comName + "-" + sim::ChipName(chip) + ".chip");
  Restore();
}

void BuiltInSimulator::Restore() {
  sim::SimServer& unit = unit_;
  std::ifstream in(file_, std::ios::binary);
  if (!in) return;
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
  const std::size_t flashSize = unit.Flash().size();
  if (bytes.size() != flashSize + kProtectionSize) return;
  unit.SetFlash({bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(flashSize)});
  std::array<std::uint8_t, kProtectionSize> protection{};
  std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(flashSize), bytes.end(), protection.begin());
  unit.SetProtection(protection);
}

bool BuiltInSimulator::KeepChip(std::string& error) const {
  const sim::SimServer& unit = unit_;
  if (file_.empty()) return true;
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  if (ec) {
    error = file_.parent_path().string() + ": " + ec.message();
    return false;
  }
  // Written whole beside the kept one, then renamed over it, so that two runs at once
  // leave one whole chip or the other, never a mixture.
  const std::filesystem::path temporary = file_.string() + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    const std::vector<std::uint8_t> flash = unit.Flash();
    const auto protection = unit.Protection();
    out.write(reinterpret_cast<const char*>(flash.data()), static_cast<std::streamsize>(flash.size()));
    out.write(reinterpret_cast<const char*>(protection.data()),
              static_cast<std::streamsize>(protection.size()));
    out.flush();
    if (!out) {
      error = temporary.string() + ": " + std::strerror(errno);
      std::filesystem::remove(temporary, ec);
      return false;
    }
  }
  std::filesystem::rename(temporary, file_, ec);
  if (ec) {
    error = file_.string() + ": " + ec.message();
    std::filesystem::remove(temporary, ec);
    return false;
  }
  return true;
}

}  // namespace quorvel::cli
