#include "link/port_holders.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string_view>

namespace quorvel {
namespace {

// A pseudo-terminal's masters are all the one device, /dev/ptmx (5, 2).
bool IsPtyMaster(dev_t device) { return major(device) == 5 && minor(device) == 2; }

// The index a Unix98 pty slave has among its masters' "tty-index", or none for other devices.
std::optional<unsigned> PtyIndex(dev_t device) {
  if (major(device) < 136 || major(device) > 143) return std::nullopt;
  return (major(device) - 136) * 256 + minor(device);
}

// The pty a master descriptor serves, from its fdinfo; none where the kernel does not say.
std::optional<unsigned> MasterIndex(const std::string& process, std::string_view fd) {
  std::ifstream info(process + "/fdinfo/" + std::string(fd));
  constexpr std::string_view kKey = "tty-index:";
  for (std::string line; std::getline(info, line);)
    if (line.compare(0, kKey.size(), kKey) == 0)
      return static_cast<unsigned>(std::strtoul(line.c_str() + kKey.size(), nullptr, 10));
  return std::nullopt;
}

std::string CommandName(const std::string& process) {
  std::string name;
  std::getline(std::ifstream(process + "/comm"), name);
  return name;
}

// Whether the process holds `device` open, and whether it holds its master as well.
struct Holding {
  bool device = false;
  bool master = false;
};

Holding HoldingOf(const std::string& process, dev_t device, std::optional<unsigned> ptyIndex) {
  Holding holding;
  DIR* fds = ::opendir((process + "/fd").c_str());
  if (!fds) return holding;  // gone, or not ours to look into
  while (const dirent* entry = ::readdir(fds)) {
    if (entry->d_name[0] == '.') continue;
    struct stat info {};
    if (::stat((process + "/fd/" + entry->d_name).c_str(), &info) != 0 || !S_ISCHR(info.st_mode))
      continue;
    if (info.st_rdev == device) holding.device = true;
    // A master that does not say which pty it serves may be this one's: the doubt spares it.
    if (ptyIndex && IsPtyMaster(info.st_rdev)) {
      const std::optional<unsigned> served = MasterIndex(process, entry->d_name);
      if (!served || *served == *ptyIndex) holding.master = true;
    }
  }
  ::closedir(fds);
  return holding;
}

}  // namespace

std::vector<PortHolder> OtherPortHolders(const std::string& devicePath) {
  std::vector<PortHolder> holders;
  struct stat port {};
  if (::stat(devicePath.c_str(), &port) != 0 || !S_ISCHR(port.st_mode)) return holders;
  const std::optional<unsigned> ptyIndex = PtyIndex(port.st_rdev);
  DIR* processes = ::opendir("/proc");
  if (!processes) return holders;
  const pid_t self = ::getpid();
  while (const dirent* entry = ::readdir(processes)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (*end != '\0' || pid <= 0 || pid == self) continue;
    const std::string process = std::string("/proc/") + entry->d_name;
    const Holding holding = HoldingOf(process, port.st_rdev, ptyIndex);
    if (holding.device && !holding.master)
      holders.push_back({static_cast<pid_t>(pid), CommandName(process)});
  }
  ::closedir(processes);
  return holders;
}

}  // namespace quorvel
