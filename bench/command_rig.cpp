/*
 * Times one command twice on the same device path, first by Quorvel's core and then by a floor
 * client that replays the matching exchange script. The constructor fills the image, sets the
 * panel, hooks a byte counter to the link and opens it. Compare repeats CompareOnce and reduces
 * the runs to medians; CompareOnce resets the counters, runs Quorvel, closes the link for the
 * floor's run and opens it again, so the next run finds the link open. A link that cannot be
 * opened throws.
 */
#include "command_rig.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "device/device_commands.h"
#include "floor_client.h"
#include "paced_unit.h"

namespace quorvel::bench {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

const char* CommandName(Command command) {
  switch (command) {
    case Command::Program: return "Program";
    case Command::Read: return "Read";
    case Command::Verify: return "Verify";
  }
  return "";
}

CommandRig::CommandRig(const std::string& devicePath, int baud, int blocks)
    : devicePath_(devicePath), baud_(baud), blocks_(blocks) {
  // Data in the chip's blocks and their sum as FileChecksum.
  std::uint16_t sum = 0;
  for (int i = 0; i < blocks * kBlockSize; ++i) {
    // The i / 64 term keeps runs of 64 bytes apart: byte 0 is 0 and byte 64 is (448 + 1) & 0xff =
    // 193. As 193 is odd, 256 such runs in a row all start with different bytes.
    core_.image.FlashImage[i] = static_cast<std::uint8_t>((i * 7 + i / 64) & 0xff);
    sum = static_cast<std::uint16_t>(sum + core_.image.FlashImage[i]);
  }
  core_.image.FileChecksum[0] = static_cast<std::uint8_t>(sum >> 8);
  core_.image.FileChecksum[1] = static_cast<std::uint8_t>(sum & 0xff);
  panel_.SetAutoVerifyChecked(autoVerify_);
  panel_.SetProtectionFromHexChecked(false);
  panel_.SetCheckedProtectionLevel(0);
  core_.link.SetTraceSink([this](SerialLink::Direction direction, const std::uint8_t*, std::size_t count) {
    (direction == SerialLink::Direction::Sent ? sent_ : received_) += count;
  });
  OpenLink();
}

void CommandRig::OpenLink() {
  if (core_.link.Open(devicePath_, baud_) != 0)
    throw std::runtime_error("cannot open " + devicePath_);
}

ExchangeScript CommandRig::ScriptOf(Command command) const {
  switch (command) {
    case Command::Program:
      return ProgramScript({core_.image.FlashImage.data(), core_.image.FlashImage.size()}, blocks_,
                           protection_, autoVerify_);
    case Command::Read: return ReadScript(blocks_);
    case Command::Verify: return VerifyScript(blocks_);
  }
  return {};
}

double CommandRig::RunQuorvel(Command command, bool& succeeded) {
  // Old messages must go first, since success is judged by there being exactly one.
  panel_.Clear();
  const auto start = Clock::now();
  switch (command) {
    case Command::Program: ProgramCommand(core_, panel_, panel_); break;
    case Command::Read: ReadCommand(core_, panel_, panel_); break;
    case Command::Verify: VerifyCommand(core_, panel_, panel_); break;
  }
  const double seconds = SecondsSince(start);
  // A command that worked shows one message, its success.
  const auto messages = panel_.EventsOf(testing::RecordingPanel::Kind::Message);
  succeeded = messages.size() == 1 && messages.front().outcome == OutcomeKind::Success;
  return seconds;
}

Comparison CommandRig::Compare(Command command, Repeat repeat) {
  Comparison result = CompareOnce(command);
  std::vector<double> quorvel{result.quorvelSeconds}, floor{result.floorSeconds};
  std::vector<double> ratios{result.quorvelSeconds / result.floorSeconds};
  double total = result.quorvelSeconds;
  // CompareOnce has already run once, and both limits must be reached: with {1, 1.5} and runs of
  // 0.4 s the totals are 0.4, 0.8, 1.2 and 1.6 s, hence four runs.
  while (result.runs < repeat.runs || total < repeat.seconds) {
    const Comparison next = CompareOnce(command);
    quorvel.push_back(next.quorvelSeconds);
    floor.push_back(next.floorSeconds);
    ratios.push_back(next.quorvelSeconds / next.floorSeconds);
    // A single failed or differing run marks the whole row.
    result.succeeded = result.succeeded && next.succeeded;
    result.sameBytes = result.sameBytes && next.sameBytes;
    ++result.runs;
    total += next.quorvelSeconds;
  }
  result.quorvelSeconds = Median(quorvel);
  result.floorSeconds = Median(floor);
  const Spread spread = SpreadOf(ratios);
  result.ratio = spread.median;
  result.lowestRatio = spread.lowest;
  result.highestRatio = spread.highest;
  return result;
}

Comparison CommandRig::CompareOnce(Command command) {
  Comparison result;
  sent_ = received_ = 0;
  bool quorvelSucceeded = false;
  result.quorvelSeconds = RunQuorvel(command, quorvelSucceeded);
  const int flashWrites = command == Command::Program ? blocks_ + 2 : 0;
  // At 115200 bit/s and 10 bits a byte, 11520 bytes take 1 s; only Program adds flash time.
  result.wireSeconds = static_cast<double>(sent_ + received_) * 10.0 / baud_ +
                       flashWrites * kFlashWriteMicros / 1e6;

  // The floor takes the port for its run; Quorvel gets it back afterwards.
  const ExchangeScript script = ScriptOf(command);
  core_.link.Close();
  bool floorSucceeded = false;
  std::size_t floorSent = 0, floorReceived = 0;
  {
    FloorClient floor(devicePath_, baud_);
    // The clock starts after the script and the client are made, just as Quorvel's started with
    // its link already open and its panel cleared.
    const auto start = Clock::now();
    floorSucceeded = floor.Run(script);
    result.floorSeconds = SecondsSince(start);
    floorSent = floor.BytesSent();
    floorReceived = floor.BytesReceived();
  }
  OpenLink();
  result.succeeded = quorvelSucceeded && floorSucceeded;
  result.sameBytes = floorSent == sent_ && floorReceived == received_;
  return result;
}

}  // namespace quorvel::bench
