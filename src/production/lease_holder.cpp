#include "lease_holder.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "record_fields.h"

namespace quorvel::production {

namespace {

std::string FirstLine(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

// The boot and the process namespace: a host name alone may be two machines, or two
// containers of one, whose process ids say nothing of each other.
std::string ThisSystem() {
  const std::string boot = FirstLine("/proc/sys/kernel/random/boot_id");
  char ns[128] = {};
  const ssize_t length = ::readlink("/proc/self/ns/pid", ns, sizeof ns - 1);
  if (boot.empty() || length <= 0) return {};
  return boot + " " + std::string(ns, static_cast<std::size_t>(length));
}

struct ProcessStat {
  char state = 0;
  std::string started;  // clock ticks after the boot
};

// Field 3 and field 22 of /proc/PID/stat; the name before them may hold anything but its
// closing parenthesis is the last one.
std::optional<ProcessStat> StatOf(const std::string& pid) {
  const std::string line = FirstLine("/proc/" + pid + "/stat");
  const std::size_t name = line.rfind(')');
  if (name == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(name + 1));
  ProcessStat stat;
  std::string field;
  fields >> stat.state;
  for (int number = 4; number <= 22 && fields >> field; ++number)
    if (number == 22) stat.started = field;
  if (stat.started.empty()) return std::nullopt;
  return stat;
}

}  // namespace

LeaseHolder ThisProcess() {
  LeaseHolder holder;
  holder.host = HostName();
  holder.system = ThisSystem();
  holder.pid = ::getpid();
  if (const auto stat = StatOf("self")) holder.started = stat->started;
  return holder;
}

HolderState StateOf(const LeaseHolder& holder) {
  const std::string system = ThisSystem();
  if (!holder.pid || holder.started.empty() || system.empty() || holder.system != system ||
      holder.host != HostName())
    return HolderState::Elsewhere;
  if (const auto stat = StatOf(std::to_string(*holder.pid))) {
    // A process killed but not yet reaped is a zombie: it holds nothing any more.
    const bool ended = stat->state == 'Z' || stat->state == 'X';
    return ended || stat->started != holder.started ? HolderState::Gone : HolderState::Alive;
  }
  // Hidden from us (/proc mounted with hidepid) is not gone: only "no such process" is.
  return ::kill(static_cast<pid_t>(*holder.pid), 0) != 0 && errno == ESRCH ? HolderState::Gone
                                                                             : HolderState::Alive;
}

}  // namespace quorvel::production
