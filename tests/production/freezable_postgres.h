#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::testing {

// A test database reached through a loopback TCP port of this process, which forwards every
// connection to the test server until Freeze. From then on it forwards nothing either way and
// closes nothing, as a server that was stopped (SIGSTOP, a machine that hangs) rather than shut
// down: the kernel still takes new connections and whatever is sent, and no answer comes. The
// shared test server itself is never stopped.
class FreezablePostgres {
 public:
  // `databaseUri`: a database on the test server (CreatePostgresTestDatabase).
  explicit FreezablePostgres(const std::string& databaseUri);
  ~FreezablePostgres();
  FreezablePostgres(const FreezablePostgres&) = delete;
  FreezablePostgres& operator=(const FreezablePostgres&) = delete;

  // The database's URI through the port.
  const std::string& Uri() const { return uri_; }

  void Freeze();
  // Ends every connection through the port, as a server that is killed at last: a test whose
  // program waits on a frozen server without end lets it go so, and fails instead of hanging.
  void Kill();

 private:
  void Forward();
  void Wake();

  std::string socketPath_;  // the server's Unix socket
  std::string uri_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::atomic<bool> frozen_{false};
  std::atomic<bool> killed_{false};
  std::atomic<bool> done_{false};
  std::vector<std::pair<int, int>> links_;  // (client, server), owned by the forwarding thread
  std::thread forwarder_;
};

}  // namespace quorvel::testing
