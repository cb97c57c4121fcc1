/*
 * Builds a sink that formats each transfer as one line of hex and writes it under a lock.
 */
#include "wire_trace.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace quorvel::cli {

SerialLink::TraceSink MakeWireTrace(std::ostream& stream) {
  struct State {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::mutex mutex;
  };
  // A mutex cannot be copied, so the sink holds it by pointer; copies of the sink share one start
  // time and one lock. The stream is held by reference and must outlive them.
  auto state = std::make_shared<State>();
  return [&stream, state](SerialLink::Direction direction, const std::uint8_t* bytes,
                          std::size_t count) {
    const auto elapsed = std::chrono::steady_clock::now() - state->start;
    const double ms = std::chrono::duration<double, std::milli>(elapsed).count();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "[%10.3f ms] ", ms);
    std::string line = stamp;
    line += direction == SerialLink::Direction::Sent ? "sent" : "recv";
    for (std::size_t i = 0; i < count; ++i) {
      // Exactly enough: a space, two hex digits for a byte and the terminating zero.
      char hex[4];
      std::snprintf(hex, sizeof hex, " %02x", bytes[i]);
      line += hex;
    }
    line += '\n';
    std::lock_guard lock(state->mutex);
    stream << line << std::flush;
  };
}

}  // namespace quorvel::cli
