#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim_server.h"

namespace quorvel::sim {

// A chip put into the socket (or the socket emptied, Chip::None) at a time after the start.
struct SocketChange {
  Chip chip = Chip::None;
  std::chrono::milliseconds at{0};
};

// "CY8C27243@0.5s,none@3s,CY8C24223@4s": CHIP@TIME, comma-separated, TIME in s or ms and never
// earlier than the one before. Throws std::invalid_argument with a readable text.
std::vector<SocketChange> ParseSocketScript(const std::string& text);

// Plays a socket script on a unit from a thread of its own, each change at its time after
// construction: an operator putting chips in and taking them out. Each insertion is a fresh,
// erased chip. Stops when destroyed.
class SocketPlayer {
 public:
  SocketPlayer(SimServer& unit, std::vector<SocketChange> script);
  ~SocketPlayer();
  SocketPlayer(const SocketPlayer&) = delete;
  SocketPlayer& operator=(const SocketPlayer&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace quorvel::sim
