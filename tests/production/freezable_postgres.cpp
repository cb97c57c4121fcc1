/*
 * Relays TCP connections on a loopback port to a PostgreSQL server's Unix socket, and stops
 * relaying on demand. The constructor prepares the socket path, the listener and the new URI, then
 * starts one thread that runs Forward until the destructor. Freeze, Kill and the destructor set an
 * atomic flag and then write to the wake pipe, so that the thread leaves its endless poll and
 * looks at the flags again. While that thread runs, it alone uses the links.
 */
#include "freezable_postgres.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>

namespace quorvel::testing {

namespace {

std::map<std::string, std::string> Settings(const std::string& uri) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(uri.c_str(), &error);
  if (!options) {
    // Copied before PQfreemem releases the text it comes from.
    const std::string why = error ? error : "unreadable";
    PQfreemem(error);
    throw std::runtime_error("the test database's URI: " + why);
  }
  std::map<std::string, std::string> settings;
  for (const PQconninfoOption* option = options; option->keyword; ++option)
    if (option->val) settings[option->keyword] = option->val;
  PQconninfoFree(options);
  return settings;
}

// Writes all of `bytes` to `fd`; false once it cannot.
bool WriteAll(int fd, const char* bytes, ssize_t size) {
  while (size > 0) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a peer that has
    // gone into an error return instead of a SIGPIPE, which would end the test process.
    const ssize_t n = ::send(fd, bytes, static_cast<std::size_t>(size), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes += n;
    size -= n;
  }
  return true;
}

}  // namespace

FreezablePostgres::FreezablePostgres(const std::string& databaseUri) {
  auto settings = Settings(databaseUri);
  const std::string host = settings["host"];
  if (host.empty() || host[0] != '/') throw std::runtime_error("the test server is not on a Unix socket: " + databaseUri);
  socketPath_ = host + "/.s.PGSQL." + (settings["port"].empty() ? "5432" : settings["port"]);

  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is left at 0, so the kernel picks a free one; getsockname then puts it into the same
  // address for the URI.
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::pipe2(wake_, O_CLOEXEC) != 0)
    throw std::runtime_error(std::string("cannot listen on loopback: ") + std::strerror(errno));
  uri_ = "postgresql://" + settings["user"] + "@127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/" +
         settings["dbname"] + "?sslmode=disable";
  forwarder_ = std::thread([this] { Forward(); });
}

FreezablePostgres::~FreezablePostgres() {
  done_ = true;
  Wake();
  // Joined before anything is closed, since the thread polls these descriptors.
  forwarder_.join();
  for (const auto& [client, server] : links_) {
    ::close(client);
    ::close(server);
  }
  if (listener_ >= 0) ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void FreezablePostgres::Freeze() {
  frozen_ = true;
  Wake();
}

void FreezablePostgres::Kill() {
  killed_ = true;
  Wake();
}

void FreezablePostgres::Wake() {
  const char byte = 0;
  [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
}

void FreezablePostgres::Forward() {
  while (!done_) {
    if (killed_ && listener_ >= 0) {
      for (const auto& [client, server] : links_) {
        ::close(client);
        ::close(server);
      }
      links_.clear();
      ::close(listener_);
      // Keeps this block from running twice and the destructor from closing the listener again.
      listener_ = -1;
    }
    // The wake pipe is entry 0, the listener 1, and link k has 2 + 2k and 3 + 2k. Frozen or
    // killed, only the pipe is watched.
    std::vector<pollfd> watched{{wake_[0], POLLIN, 0}};
    if (!frozen_ && !killed_) {
      watched.push_back({listener_, POLLIN, 0});
      for (const auto& [client, server] : links_) {
        watched.push_back({client, POLLIN, 0});
        watched.push_back({server, POLLIN, 0});
      }
    }
    if (::poll(watched.data(), watched.size(), -1) < 0) continue;
    if (watched[0].revents) {
      char bytes[64];
      [[maybe_unused]] const ssize_t n = ::read(wake_[0], bytes, sizeof bytes);
      // Starts over, so a new flag takes effect before more is forwarded.
      continue;
    }
    if (watched[1].revents & POLLIN) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, socketPath_.c_str(), sizeof address.sun_path - 1);
      if (client >= 0 && server >= 0 && ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        links_.emplace_back(client, server);
      } else {
        ::close(client);
        ::close(server);
      }
      continue;
    }
    for (std::size_t i = 2; i < watched.size(); ++i) {
      if (!watched[i].revents) continue;
      // Entries 2 and 3 give link 0, entries 4 and 5 link 1.
      auto& link = links_[(i - 2) / 2];
      const int from = watched[i].fd, to = from == link.first ? link.second : link.first;
      char bytes[16384];
      const ssize_t n = ::recv(from, bytes, sizeof bytes, 0);
      if (n <= 0 || !WriteAll(to, bytes, n)) {
        ::close(link.first);
        ::close(link.second);
        link = {-1, -1};
      }
    }
    // Erased only after the loop: removing a pair earlier would shift the links the entries map
    // to.
    std::erase(links_, std::pair{-1, -1});
  }
}

}  // namespace quorvel::testing
