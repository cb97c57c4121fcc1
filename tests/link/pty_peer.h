#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <atomic>
#include <deque>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quorvel::testing {

// The far end of a bare pseudo-terminal, for the transport's byte-level behaviour: whatever
// the link writes to the slave is read here, whatever is written here is the link's input.
class PtyPeer {
 public:
  PtyPeer() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) < 0 || ::unlockpt(master_) < 0)
      throw std::runtime_error("cannot create a pty");
    path_ = ::ptsname(master_);
  }
  ~PtyPeer() { ::close(master_); }
  PtyPeer(const PtyPeer&) = delete;
  PtyPeer& operator=(const PtyPeer&) = delete;

  const std::string& SlavePath() const { return path_; }

  void Write(const std::vector<std::uint8_t>& bytes) const {
    if (::write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("short write to the pty");
  }

  // What the link sent: reads until `count` bytes came or `timeout` passed, then whatever
  // else is already there.
  std::vector<std::uint8_t> Read(std::size_t count,
                                 std::chrono::milliseconds timeout = std::chrono::milliseconds(500)) const {
    std::vector<std::uint8_t> got;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      std::uint8_t buffer[512];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n > 0) got.insert(got.end(), buffer, buffer + n);
      if (n > 0 && got.size() >= count) continue;  // drain what is left
      if (n <= 0 && got.size() >= count) return got;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return got;
      pollfd p{master_, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left.count()));
    }
  }

 private:
  int master_ = -1;
  std::string path_;
};

// A unit that answers from a script: each time the bytes received so far begin with the next
// expected command, that command is taken and its reply written. For replies the simulator
// never gives (odd identify splits, one-byte answers).
class ScriptedUnit {
 public:
  using Bytes = std::vector<std::uint8_t>;

  explicit ScriptedUnit(std::vector<std::pair<Bytes, Bytes>> script)
      : script_(script.begin(), script.end()), thread_([this] { Serve(); }) {}
  ~ScriptedUnit() {
    stop_ = true;
    thread_.join();
  }
  ScriptedUnit(const ScriptedUnit&) = delete;
  ScriptedUnit& operator=(const ScriptedUnit&) = delete;

  const std::string& SlavePath() const { return peer_.SlavePath(); }

 private:
  void Serve() {
    Bytes received;
    while (!stop_) {
      const Bytes got = peer_.Read(1, std::chrono::milliseconds(5));
      received.insert(received.end(), got.begin(), got.end());
      while (!script_.empty() && received.size() >= script_.front().first.size() &&
             std::equal(script_.front().first.begin(), script_.front().first.end(),
                        received.begin())) {
        received.erase(received.begin(),
                       received.begin() + static_cast<std::ptrdiff_t>(script_.front().first.size()));
        if (!script_.front().second.empty()) peer_.Write(script_.front().second);
        script_.pop_front();
      }
    }
  }

  PtyPeer peer_;
  std::deque<std::pair<Bytes, Bytes>> script_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace quorvel::testing
