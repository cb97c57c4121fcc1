#pragma once

#include <memory>
#include <string>
#include <vector>

#include "link/serial_link.h"

namespace quorvel::cli {

// What went over the wire in a run, by command (--verbose): how many exchanges, the bytes each
// way, how many had no reply, and the time from each command's first byte sent to the last
// byte of its reply. It watches the bytes as the trace does.
class ExchangeSummary {
 public:
  // `port`: the unit's port as the user named it, for the heading.
  explicit ExchangeSummary(std::string port);
  ~ExchangeSummary();
  ExchangeSummary(const ExchangeSummary&) = delete;
  ExchangeSummary& operator=(const ExchangeSummary&) = delete;

  // A trace sink that counts every transfer, then hands it on to `next` (may be empty).
  // It may outlive the summary.
  SerialLink::TraceSink Counter(SerialLink::TraceSink next = {});

  // A heading with the totals, then one line per command in the order they were first sent;
  // nothing when no byte went out.
  std::vector<std::string> Lines() const;

 private:
  struct State;
  std::string port_;
  std::shared_ptr<State> state_;
};

}  // namespace quorvel::cli
