#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace quorvel::production {

// A run holds the serial numbers it took until they have a result: its lease. On the host that
// holds it the lease lasts as long as the process; seen from another host, until its time runs
// out, which the run renews while it goes on.
inline constexpr std::int64_t kLeaseSeconds = 120;
inline constexpr std::chrono::seconds kLeaseRenewal{30};

// The process that holds a lease, as another process can know it again.
struct LeaseHolder {
  std::string host;    // its host name, as the records show it
  std::string system;  // the kernel it runs under and its process namespace: one host for sure
  std::optional<std::int64_t> pid;
  std::string started;  // when it started there, so that its process id used again is not it
};

// This process.
LeaseHolder ThisProcess();

enum class HolderState {
  Alive,      // on this host, still running
  Gone,       // on this host, no such process any more
  Elsewhere,  // on another host (or one this process cannot be sure is its own): the time decides
};

HolderState StateOf(const LeaseHolder& holder);

}  // namespace quorvel::production
