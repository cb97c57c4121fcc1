/*
 * Groups the bytes on a unit's wire into exchanges and tallies them by command byte. The sink from
 * Counter hands each transfer to State: a sent one normally opens an exchange, and received ones
 * add to it until the next command closes it. Lines closes the one still open and formats the
 * totals. The summary and its sinks share State through a shared_ptr, and its mutex guards both
 * the counting and the reading.
 */
#include "exchange_summary.h"

#include <chrono>
#include <cstdio>
#include <mutex>

#include "common/terminal_text.h"
#include "link/command_names.h"

namespace quorvel::cli {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kPayloadSize = 64;

struct Tally {
  std::uint8_t command = 0;
  long exchanges = 0;
  long sent = 0;
  long received = 0;
  long unanswered = 0;
  Clock::duration time{};
};

// Switches units at one second: 250 ms gives "250.0 ms" and 1500 ms gives "1.50 s".
std::string Duration(Clock::duration time) {
  const double ms = std::chrono::duration<double, std::milli>(time).count();
  char text[32];
  if (ms < 1000)
    std::snprintf(text, sizeof text, "%.1f ms", ms);
  else
    std::snprintf(text, sizeof text, "%.2f s", ms / 1000);
  return text;
}

std::string Row(const std::string& name, long count, long sent, long received, long unanswered,
                const std::string& time) {
  char text[128];
  std::snprintf(text, sizeof text, "  %-24s %7ld %9ld %9ld %9ld %11s", name.c_str(), count, sent,
                received, unanswered, time.c_str());
  return text;
}

}  // namespace

struct ExchangeSummary::State {
  std::mutex mutex;
  std::vector<Tally> tallies;  // in the order first sent
  // The exchange under way: its tally, when it began and when its last byte passed.
  Tally* current = nullptr;
  bool answered = false;
  Clock::time_point begun, last;

  // Time runs to the last byte that passed, not to the moment of closing: a command sent at 0 ms
  // with its reply ending at 12 ms adds 12 ms, even if the next command comes at 500 ms. Clearing
  // current makes a second call harmless.
  void Close() {
    if (!current) return;
    current->time += last - begun;
    if (!answered) ++current->unanswered;
    current = nullptr;
  }

  // Adding a tally can move the vector's elements, so current must not point into it across this
  // call; Sent closes the exchange first for that reason.
  Tally& For(std::uint8_t command) {
    for (Tally& tally : tallies)
      if (tally.command == command) return tally;
    tallies.push_back({command});
    return tallies.back();
  }

  void Sent(const std::uint8_t* bytes, std::size_t count, Clock::time_point now) {
    // Write block and secure send their 64 bytes as a second write of the same exchange.
    const bool payload = current && !answered && count == kPayloadSize &&
                         (current->command == 'x' || current->command == 'w');
    // A 64-byte write that follows a reply, or any command but these two, is a new exchange, and
    // its first byte is taken as the command. Reading bytes[0] needs a count above 0, which
    // Counter checks.
    if (!payload) {
      Close();
      current = &For(bytes[0]);
      ++current->exchanges;
      answered = false;
      begun = now;
    }
    current->sent += static_cast<long>(count);
    last = now;
  }

  void Received(std::size_t count, Clock::time_point now) {
    if (!current) return;  // nothing asked for it
    current->received += static_cast<long>(count);
    answered = true;
    last = now;
  }
};

ExchangeSummary::ExchangeSummary(std::string port)
    : port_(std::move(port)), state_(std::make_shared<State>()) {}

ExchangeSummary::~ExchangeSummary() = default;

SerialLink::TraceSink ExchangeSummary::Counter(SerialLink::TraceSink next) {
  // Captures the shared state and not the summary itself, which is what lets the sink live longer.
  return [state = state_, next = std::move(next)](SerialLink::Direction direction,
                                                  const std::uint8_t* bytes, std::size_t count) {
    {
      std::lock_guard lock(state->mutex);
      const Clock::time_point now = Clock::now();
      if (count > 0 && direction == SerialLink::Direction::Sent) state->Sent(bytes, count, now);
      if (direction == SerialLink::Direction::Received) state->Received(count, now);
    }
    // Called after the lock is released, so a slow trace does not hold up Lines or another sink.
    if (next) next(direction, bytes, count);
  };
}

std::vector<std::string> ExchangeSummary::Lines() const {
  std::lock_guard lock(state_->mutex);
  // Counts the exchange under way as finished. Bytes received after this are dropped until the
  // next command is sent.
  state_->Close();
  if (state_->tallies.empty()) return {};
  Tally all;
  for (const Tally& tally : state_->tallies) {
    all.exchanges += tally.exchanges;
    all.sent += tally.sent;
    all.received += tally.received;
    all.unanswered += tally.unanswered;
    all.time += tally.time;
  }
  std::vector<std::string> lines;
  lines.push_back("Exchanges with " + EscapeForTerminal(port_) + ": " + std::to_string(all.exchanges) + ", " +
                  std::to_string(all.sent) + " bytes sent, " + std::to_string(all.received) +
                  " received, " + Duration(all.time) + " on the wire");
  char heading[128];
  std::snprintf(heading, sizeof heading, "  %-24s %7s %9s %9s %9s %11s", "command", "count",
                "sent", "received", "no reply", "time");
  lines.push_back(heading);
  for (const Tally& tally : state_->tallies)
    lines.push_back(Row(CommandName(tally.command), tally.exchanges, tally.sent, tally.received,
                        tally.unanswered, Duration(tally.time)));
  return lines;
}

}  // namespace quorvel::cli
