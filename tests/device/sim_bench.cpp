/*
 * Turns what a device test left behind into text or bytes to compare with an expected list. Panel
 * events go into two separate logs, and the unit's parsed commands pass through Describe, which
 * names the shapes it knows and gives the others as hex. The remaining builders make the expected
 * side: block names, a flash pattern and joined lists. No state is shared, and each log is a
 * snapshot taken at the time of the call.
 */
#include "sim_bench.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace quorvel::testing {

std::vector<std::string> PanelLog(const RecordingPanel& panel) {
  using Kind = RecordingPanel::Kind;
  std::vector<std::string> out;
  for (const auto& e : panel.Events()) {
    // There is no default, so a kind without a case here would add no line.
    switch (e.kind) {
      case Kind::Message: out.push_back("message " + e.text + " / " + e.caption); break;
      case Kind::Status: out.push_back("status " + e.text); break;
      case Kind::SelectDevice: out.push_back("select " + std::to_string(e.value)); break;
      case Kind::EnableProtectionFromHex: out.push_back("protection from hex enabled"); break;
      case Kind::Caption: out.push_back("caption " + e.text); break;
      case Kind::WindowEnabled: out.push_back(e.value ? "window on" : "window off"); break;
      case Kind::TimerStopped: out.push_back("timer stop"); break;
      case Kind::TimerStarted: out.push_back("timer start"); break;
      case Kind::FirmwareShown: out.push_back("firmware shown"); break;
      case Kind::FirmwareProgress: out.push_back("firmware " + std::to_string(e.value)); break;
      case Kind::FirmwareClosed: out.push_back("firmware closed"); break;
      // Bar movements are left to ProgressLog, so the steps can be compared without counting them.
      case Kind::ProgressMax:
      case Kind::Progress: break;
    }
  }
  return out;
}

std::vector<std::string> ProgressLog(const RecordingPanel& panel) {
  using Kind = RecordingPanel::Kind;
  std::vector<std::string> out;
  for (const auto& e : panel.Events()) {
    if (e.kind == Kind::ProgressMax) out.push_back("max " + std::to_string(e.value));
    if (e.kind == Kind::Progress) out.push_back("pos " + std::to_string(e.value));
  }
  return out;
}

namespace {

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  char digits[4];
  for (auto b : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", b);
    out += digits;
  }
  return out;
}

std::string Describe(const std::vector<std::uint8_t>& c) {
  if (c.empty()) return "empty";
  const std::size_t n = c.size();
  // The first byte picks the command and the length tells whether it is whole. A break leads to
  // the hex form: a lone 'x' comes out as "78".
  switch (c[0]) {
    case 'c':
      if (n == 2 && c[1] == '3') return "identify";
      break;
    case 'K':
      if (n == 1) return "reset";
      break;
    case 'z':
      if (n == 1) return "erase";
      break;
    case 'w':
      return n == 65 ? "secure" : "secure short";
    case 'W':
      if (n == 2 && c[1] == 0x01) return "checksum";
      break;
    case 'X':
      if (n == 2) return "read " + std::to_string(c[1]);
      break;
    case 'x':
      // A whole write has 66 bytes: the letter, the block number and 64 data bytes.
      if (n >= 2) return "write " + std::to_string(c[1]) + (n == 66 ? "" : " short");
      break;
    default: break;
  }
  return Hex(c);
}

}  // namespace

std::vector<std::uint8_t> ReceivedOnceArrived(const sim::SimServer& server, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::vector<std::uint8_t> received = server.ReceivedBytes();
  // The result can be longer than count, or shorter once the deadline has passed, so the caller
  // still has to compare it.
  while (received.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    received = server.ReceivedBytes();
  }
  return received;
}

std::vector<std::string> WireLog(const sim::SimServer& server) {
  std::vector<std::string> out;
  for (const auto& c : server.ReceivedCommands()) out.push_back(Describe(c));
  return out;
}

std::vector<std::string> BlockCommands(const std::string& name, int blocks) {
  std::vector<std::string> out;
  for (int b = 0; b < blocks; ++b) out.push_back(name + " " + std::to_string(b));
  return out;
}

std::vector<std::uint8_t> PatternFlash(int blocks, std::uint8_t seed) {
  std::vector<std::uint8_t> flash(static_cast<std::size_t>(blocks) * 64);
  // With seed 0, byte 63 is 441, stored as 185, and byte 64, the next block's first, is 448 + 13 =
  // 461, stored as 205.
  for (std::size_t i = 0; i < flash.size(); ++i)
    flash[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 64 * 13);
  return flash;
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace quorvel::testing
