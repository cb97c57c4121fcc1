/*
 * Checks device files on a timer and emits a signal only when the finding for a unit differs from
 * the last one. Watch replaces the set of ports and looks at once; LookAll keeps the findings that
 * ProblemOf reads.
 */
#include "port_watch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "link/port_failure.h"

namespace quorvel::station {

PortProblem SplitPortFailure(const std::string& text) {
  // "COM3: gone. Plug it in" splits into "COM3: gone." and "Plug it in"; text without ". " is all
  // reason.
  const std::size_t end = text.find(". ");
  if (end == std::string::npos) return {text, {}};
  return {text.substr(0, end + 1), text.substr(end + 2)};
}

PortWatch::PortWatch(QObject* parent) : QObject(parent) {
  timer_.setInterval(kIntervalMs);
  connect(&timer_, &QTimer::timeout, this, &PortWatch::LookAll);
}

void PortWatch::Watch(std::map<int, Port> ports) {
  ports_ = std::move(ports);
  // Dropping units no longer watched makes their next look a first one again.
  for (auto it = seen_.begin(); it != seen_.end();)
    it = ports_.contains(it->first) ? std::next(it) : seen_.erase(it);
  if (ports_.empty()) {
    timer_.stop();
    return;
  }
  LookAll();
  if (!timer_.isActive()) timer_.start();
}

std::optional<PortProblem> PortWatch::ProblemOf(int unit) const {
  const auto seen = seen_.find(unit);
  return seen == seen_.end() ? std::nullopt : seen->second;
}

std::optional<PortProblem> PortWatch::Look(const Port& port) {
  struct stat info {};
  int error = 0;
  if (::stat(port.device.c_str(), &info) != 0)
    error = errno;
  else if (!S_ISCHR(info.st_mode))
    error = ENOTTY;
  else if (::access(port.device.c_str(), R_OK | W_OK) != 0)
    error = errno;
  if (error == 0) return std::nullopt;
  return SplitPortFailure(PortFailureText(port.name, port.device, error));
}

void PortWatch::LookAll() {
  for (const auto& [unit, port] : ports_) {
    const std::optional<PortProblem> now = Look(port);
    const auto seen = seen_.find(unit);
    if (seen != seen_.end() && seen->second == now) continue;
    const bool first = seen == seen_.end();
    // Stored before the signal, so a slot that calls ProblemOf gets the new finding.
    seen_[unit] = now;
    // A port that is there at the first look changes nothing on the tile.
    if (!first || now) emit changed(unit);
  }
}

}  // namespace quorvel::station
