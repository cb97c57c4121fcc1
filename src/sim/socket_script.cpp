/*
 * Reads a comma-separated script into chip changes in time order, and plays such a list on a unit
 * from a thread. The parser stops at the first entry it cannot use, so no partial script is
 * returned. The player sleeps until each change is due and can be woken early by its destructor.
 */
#include "socket_script.h"

#include <charconv>
#include <stdexcept>

namespace quorvel::sim {

namespace {

std::chrono::milliseconds ParseTime(const std::string& text, const std::string& entry) {
  double value = 0;
  double scale = 0;
  std::string number;
  // Tested before "s", because "ms" ends in "s" too.
  if (text.size() > 2 && text.ends_with("ms")) {
    number = text.substr(0, text.size() - 2);
    scale = 1;
  } else if (text.size() > 1 && text.ends_with("s")) {
    number = text.substr(0, text.size() - 1);
    scale = 1000;
  } else {
    throw std::invalid_argument("socket script: \"" + entry + "\" needs a time in s or ms, e.g. 0.5s");
  }
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // The end test refuses trailing characters, as in "1x2s". The limit applies to the number before
  // scaling: 86400 is a day in s but 86.4 s in ms.
  if (error != std::errc{} || end != number.data() + number.size() || value < 0 || value > 86400)
    throw std::invalid_argument("socket script: \"" + entry + "\" has no time it can use");
  return std::chrono::milliseconds(static_cast<long long>(value * scale + 0.5));
}

}  // namespace

std::vector<SocketChange> ParseSocketScript(const std::string& text) {
  std::vector<SocketChange> script;
  std::size_t begin = 0;
  // With <=, an empty text or a trailing comma still yields an empty entry, which is refused for
  // its missing '@'.
  while (begin <= text.size()) {
    const std::size_t end = std::min(text.find(',', begin), text.size());
    const std::string entry = text.substr(begin, end - begin);
    const std::size_t at = entry.find('@');
    if (at == std::string::npos)
      throw std::invalid_argument("socket script: \"" + entry + "\" is not CHIP@TIME, e.g. CY8C27243@0.5s");
    const auto chip = ChipFromName(entry.substr(0, at));
    if (!chip)
      throw std::invalid_argument("socket script: \"" + entry.substr(0, at) +
                                  "\" is not a chip: CY8C22213, CY8C24223, CY8C26233, CY8C27243 or none");
    const auto time = ParseTime(entry.substr(at + 1), entry);
    if (!script.empty() && time < script.back().at)
      throw std::invalid_argument("socket script: \"" + entry + "\" comes before the change ahead of it");
    script.push_back({*chip, time});
    begin = end + 1;
  }
  return script;
}

SocketPlayer::SocketPlayer(SimServer& unit, std::vector<SocketChange> script) {
  const auto start = std::chrono::steady_clock::now();
  // The unit is held by reference and must outlive the player.
  thread_ = std::thread([this, &unit, script = std::move(script), start] {
    std::unique_lock lock(mutex_);
    for (const SocketChange& change : script) {
      // True means stopping, false means the change is due. Deadlines count from the one start, so
      // a late change does not delay those after it.
      if (wake_.wait_until(lock, start + change.at, [this] { return stopping_; })) return;
      unit.SetChip(change.chip);
    }
  });
}

SocketPlayer::~SocketPlayer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

}  // namespace quorvel::sim
