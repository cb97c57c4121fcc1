#pragma once

#include <cstddef>
#include <string>

#include "exchange_script.h"

namespace quorvel::bench {

// The least a client can do to make a script's exchanges: write each request as the script
// splits it, sleep in one poll() until the whole reply is queued (the tty wakes it only then),
// read it, go on. No purge, no drain, no panel, no image, no judging of replies: the time it
// takes is what the line and the unit at its far end cost, and nothing else.
class FloorClient {
 public:
  // Opens `devicePath` raw 8N1 at `baud` (38400, 57600 or 115200). Throws std::system_error.
  FloorClient(const std::string& devicePath, int baud);
  ~FloorClient();
  FloorClient(const FloorClient&) = delete;
  FloorClient& operator=(const FloorClient&) = delete;

  // Makes every exchange in turn. False at the first reply that is not whole within a second.
  bool Run(const ExchangeScript& script);

  std::size_t BytesSent() const { return sent_; }
  std::size_t BytesReceived() const { return received_; }

 private:
  bool Write(const std::vector<std::uint8_t>& bytes);
  bool AwaitReply(std::size_t length);

  int fd_ = -1;
  std::size_t wakeCount_ = 0;  // VMIN as last set
  std::size_t sent_ = 0;
  std::size_t received_ = 0;
};

}  // namespace quorvel::bench
