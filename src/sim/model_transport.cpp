/*
 * Arrival times tie these methods together: Write stamps each reply byte with the moment it
 * reaches the link, Queued, Read and Purge touch only bytes whose moment has come, and
 * AwaitMoreThan sleeps until one does. This relies on input_ staying sorted by arrival, which
 * Write maintains.
 */
#include "model_transport.h"

#include <algorithm>
#include <cerrno>
#include <thread>

namespace quorvel::sim {

int ModelTransport::Open(const std::string&, int) {
  Close();
  if (unit_.Disconnected()) return ENOENT;
  open_ = true;
  return 0;
}

void ModelTransport::Close() {
  open_ = false;
  input_.clear();
}

// A late reply that is still on its way survives the purge and turns up afterwards.
void ModelTransport::Purge() {
  const auto now = Clock::now();
  while (!input_.empty() && input_.front().arrives <= now) input_.pop_front();
}

std::size_t ModelTransport::Write(const std::uint8_t* bytes, std::size_t count) {
  if (!open_) return 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (unit_.Disconnected()) return i;
    const auto reaction = unit_.Receive(bytes[i]);
    if (!reaction) continue;
    if (reaction->disconnect) {
      input_.clear();
      // The byte that set off the disconnect counts as written, while replies still queued are
      // lost.
      return i + 1;
    }
    auto arrives = Clock::now() + (reaction->late ? kLateReplyDelay : Clock::duration::zero());
    // A unit answers in turn: nothing overtakes a reply held back before it.
    if (!input_.empty()) arrives = std::max(arrives, input_.back().arrives);
    for (const std::uint8_t byte : reaction->reply) input_.push_back({arrives, byte});
  }
  return count;
}

std::uint32_t ModelTransport::Queued() const {
  const auto now = Clock::now();
  // The index of the first byte still to come equals the number that have arrived.
  const auto arrived = std::find_if(input_.begin(), input_.end(),
                                    [&](const Incoming& in) { return in.arrives > now; });
  return static_cast<std::uint32_t>(arrived - input_.begin());
}

bool ModelTransport::AwaitMoreThan(std::uint32_t threshold, Clock::time_point deadline) {
  // The byte that makes it more than `threshold`, if the unit has sent it.
  if (open_ && input_.size() > threshold) {
    // With a threshold of 2, input_[2] is the third byte, the one that makes the count exceed 2.
    const auto arrives = input_[threshold].arrives;
    if (arrives <= deadline) {
      std::this_thread::sleep_until(arrives);
      return true;
    }
  }
  std::this_thread::sleep_until(deadline);
  return false;
}

std::size_t ModelTransport::Read(std::uint8_t* into, std::size_t limit) {
  const std::size_t count = std::min<std::size_t>(Queued(), limit);
  for (std::size_t i = 0; i < count; ++i) {
    into[i] = input_.front().byte;
    input_.pop_front();
  }
  return count;
}

}  // namespace quorvel::sim
