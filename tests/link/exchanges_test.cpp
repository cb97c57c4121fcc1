#include "link/exchanges.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/firmware_protocol.h"
#include "sim_server.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr auto kWaitBudget = 200ms;
constexpr std::uint32_t kUntouched = 0xDEAD;

// A recognisable flash: byte i of the chip is i * 7 + 3, wrapping.
std::vector<std::uint8_t> PatternFlash(std::size_t size) {
  std::vector<std::uint8_t> flash(size);
  for (std::size_t i = 0; i < size; ++i) flash[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return flash;
}

std::array<std::uint8_t, 64> Block(std::uint8_t first) {
  std::array<std::uint8_t, 64> block{};
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(first + i);
  return block;
}

sim::Fault FaultAt(char command, sim::FaultKind kind) {
  sim::Fault fault;
  fault.command = command;
  fault.kind = kind;
  return fault;
}

Bytes Concat(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class ExchangeTest : public ::testing::Test {
 protected:
  explicit ExchangeTest(sim::SimOptions options = {}) : server_(std::move(options)) {}

  void SetUp() override {
    server_.SetFlash(PatternFlash(256 * 64));
    ASSERT_EQ(link_.Open(server_.DevicePath(), 57600), 0);
    link_.SetTraceSink([this](SerialLink::Direction d, const std::uint8_t* bytes, std::size_t n) {
      if (d == SerialLink::Direction::Sent) writes_.emplace_back(bytes, bytes + n);
    });
  }

  // Forgets what came before, so a case sees only its own bytes.
  void Restart() {
    writes_.clear();
    server_.ClearReceived();
    link_.ReplyThreshold = kUntouched;
    link_.BytesRead = kUntouched;
  }

  Bytes Reply() const { return Bytes(link_.RxBuffer.begin(), link_.RxBuffer.begin() + link_.BytesRead); }

  sim::SimServer server_;
  SerialLink link_;
  std::vector<Bytes> writes_;  // one entry per SendBytes
};

TEST_F(ExchangeTest, EveryRowOfTheCommandTableIsByteExact) {
  const auto flash = PatternFlash(256 * 64);
  unsigned sum = 0;
  for (std::uint8_t b : flash) sum += b;
  const Bytes checksum = {static_cast<std::uint8_t>((sum >> 8) & 0xFF),
                          static_cast<std::uint8_t>(sum & 0xFF)};
  const auto payload = Block(0x40);
  const Bytes payloadBytes(payload.begin(), payload.end());
  const Bytes block0(flash.begin(), flash.begin() + 64);
  const Bytes block255(flash.end() - 64, flash.end());
  auto readReply = [](std::uint8_t echo, const Bytes& data) {
    Bytes reply{echo};
    reply.insert(reply.end(), data.begin(), data.end());
    return reply;
  };

  struct Row {
    const char* name;
    std::function<void()> exchange;
    std::vector<Bytes> writes;  // each SendBytes, with its exact count
    std::uint32_t threshold;    // kUntouched where the row waits for nothing
    std::optional<Bytes> replyPrefix;  // nothing: no receive is made
  };
  const Row rows[] = {
      {"identify", [&] { IdentifyExchange(link_); }, {{'c', '3'}}, 1, Bytes{}},
      {"reset", [&] { ResetExchange(link_); }, {{'K'}}, 0, Bytes{'o'}},
      {"read block 0", [&] { ReadBlockExchange(link_, 0); }, {{'X', 0x00}}, 65,
       readReply(0, block0)},
      {"read block 255", [&] { ReadBlockExchange(link_, 255); }, {{'X', 0xFF}}, 65,
       readReply(255, block255)},
      {"checksum", [&] { ChecksumExchange(link_); }, {{'W', 0x01}}, 1, checksum},
      {"write block 0", [&] { WriteBlockExchange(link_, 0, payload); },
       {{'x', 0x00}, payloadBytes}, 0, Bytes{'o'}},
      {"erase", [&] { EraseExchange(link_); }, {{'z'}}, 0, Bytes{'o'}},
      {"secure",
       [&] {
         SendSecureCommand(link_);
         FinishSecureExchange(link_, payload);
       },
       {{'w'}, payloadBytes}, 0, Bytes{'o'}},
      {"device type", [&] { QueryExchange(link_, 'i'); }, {{'i'}}, kUntouched,
       Bytes{'P', 'S', 'o', 'C', '1', ' ', 'P', 'r', 'o', 'g', 'r', 'a', 'm', 'm', 'e', 'r', '\r'}},
      {"software version", [&] { QueryExchange(link_, 's'); }, {{'s'}}, kUntouched,
       Bytes{'1', '2'}},
      {"hardware version", [&] { QueryExchange(link_, 'v'); }, {{'v'}}, kUntouched,
       Bytes{'2', '1'}},
      // Last: the unit changes its speed after it.
      {"set speed 0", [&] { SetSpeedExchange(link_, 0); }, {{'O', 0x00}}, kUntouched,
       std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Restart();
    row.exchange();
    EXPECT_EQ(writes_, row.writes);
    EXPECT_EQ(link_.ReplyThreshold, row.threshold);
    if (row.replyPrefix) {
      ASSERT_NE(link_.BytesRead, kUntouched);
      ASSERT_GE(link_.BytesRead, row.replyPrefix->size());
      const Bytes reply = Reply();
      EXPECT_EQ(Bytes(reply.begin(), reply.begin() + row.replyPrefix->size()), *row.replyPrefix);
    } else {
      EXPECT_EQ(link_.BytesRead, kUntouched);
    }
    // What the unit got is exactly what was written, nothing in between.
    const auto deadline = Clock::now() + 500ms;
    while (server_.ReceivedBytes().size() < Concat(row.writes).size() && Clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
    EXPECT_EQ(server_.ReceivedBytes(), Concat(row.writes));
    if (row.threshold == 65) {
      EXPECT_EQ(link_.BytesRead, 66u);  // the unit's extra byte
    }
  }
}

TEST_F(ExchangeTest, IdentifyAnswersTwoBytesThatSumToTheChip) {
  IdentifyExchange(link_);
  ASSERT_EQ(link_.BytesRead, 2u);
  EXPECT_EQ(link_.RxBuffer[0] + link_.RxBuffer[1], 10);  // CY8C27243
}

TEST_F(ExchangeTest, AWrittenBlockReadsBack) {
  const auto data = Block(0x90);
  WriteBlockExchange(link_, 17, data);
  ASSERT_EQ(link_.BytesRead, 1u);
  EXPECT_EQ(link_.RxBuffer[0], 'o');
  ReadBlockExchange(link_, 17);
  ASSERT_EQ(link_.BytesRead, 66u);
  EXPECT_EQ(link_.RxBuffer[0], 17);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), link_.RxBuffer.begin() + 1));
}

TEST_F(ExchangeTest, AReplyTooLateCountsAsMissingAndIsDiscardedByTheNextSend) {
  server_.SetFaults({FaultAt('K', sim::FaultKind::LateReply)});
  ResetExchange(link_);
  EXPECT_EQ(link_.BytesRead, 0u);
  // The late "o" lands while nothing is running...
  const auto deadline = Clock::now() + 1s;
  while (link_.QueuedBytes() == 0 && Clock::now() < deadline) std::this_thread::sleep_for(2ms);
  ASSERT_EQ(link_.QueuedBytes(), 1u);
  // ...and must not pass for the first byte of the identify answer.
  IdentifyExchange(link_);
  ASSERT_EQ(link_.BytesRead, 2u);
  EXPECT_EQ(link_.RxBuffer[0] + link_.RxBuffer[1], 10);
}

TEST_F(ExchangeTest, StaleBytesAreNeverTakenForAReply) {
  server_.InjectReply({'n', 'n', 'n'});
  const auto deadline = Clock::now() + 1s;
  while (link_.QueuedBytes() < 3 && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(link_.QueuedBytes(), 3u);
  ChecksumExchange(link_);
  ASSERT_EQ(link_.BytesRead, 2u);
  EXPECT_NE(link_.RxBuffer[0], 'n');
}

TEST_F(ExchangeTest, NoReplyLeavesTheLastReplyInTheBuffer) {
  ChecksumExchange(link_);
  ASSERT_EQ(link_.BytesRead, 2u);
  const Bytes checksum = Reply();
  server_.SetFaults({FaultAt('c', sim::FaultKind::NoReply)});
  const auto start = Clock::now();
  IdentifyExchange(link_);
  EXPECT_GE(Clock::now() - start, kWaitBudget);
  EXPECT_EQ(link_.BytesRead, 0u);
  EXPECT_EQ(Bytes(link_.RxBuffer.begin(), link_.RxBuffer.begin() + 2), checksum);
}

// A reply counts only when every byte its caller uses arrived: 2 for identify and checksum,
// the echo and 64 data bytes of a read block. Anything shorter is no reply.
TEST_F(ExchangeTest, AReplyCountsOnlyWhenEveryUsedByteArrived) {
  struct Case {
    const char* name;
    char command;
    int length;  // the bytes the unit sends; 0: its whole reply
    std::function<bool()> exchange;
    bool answered;
  };
  const Case cases[] = {
      {"identify, whole", 'c', 0, [&] { return IdentifyExchange(link_); }, true},
      {"identify, 1 byte", 'c', 1, [&] { return IdentifyExchange(link_); }, false},
      {"checksum, whole", 'W', 0, [&] { return ChecksumExchange(link_); }, true},
      {"checksum, 1 byte", 'W', 1, [&] { return ChecksumExchange(link_); }, false},
      {"read, whole", 'X', 0, [&] { return ReadBlockExchange(link_, 9); }, true},
      {"read, 65 bytes", 'X', 65, [&] { return ReadBlockExchange(link_, 9); }, true},
      {"read, 64 bytes", 'X', 64, [&] { return ReadBlockExchange(link_, 9); }, false},
      {"read, 33 bytes", 'X', 33, [&] { return ReadBlockExchange(link_, 9); }, false},
      {"read, 10 bytes", 'X', 10, [&] { return ReadBlockExchange(link_, 9); }, false},
      {"read, 2 bytes", 'X', 2, [&] { return ReadBlockExchange(link_, 9); }, false},
      {"read, 1 byte", 'X', 1, [&] { return ReadBlockExchange(link_, 9); }, false},
      {"reset", 'K', 0, [&] { return ResetExchange(link_); }, true},
      {"erase", 'z', 0, [&] { return EraseExchange(link_); }, true},
      {"write", 'x', 0, [&] { return WriteBlockExchange(link_, 9, Block(1)); }, true},
      {"secure", 'w', 0,
       [&] {
         SendSecureCommand(link_);
         return FinishSecureExchange(link_, Block(0));
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    std::vector<sim::Fault> faults;
    if (c.length != 0) {
      sim::Fault fault = FaultAt(c.command, sim::FaultKind::ShortReply);
      fault.replyLength = c.length;
      faults.push_back(fault);
    }
    server_.SetFaults(faults);
    EXPECT_EQ(c.exchange(), c.answered);
    if (c.length != 0) {
      EXPECT_EQ(link_.BytesRead, static_cast<std::uint32_t>(c.length));
    }
  }
  // A unit that says nothing has not answered either.
  server_.SetFaults({FaultAt('c', sim::FaultKind::NoReply)});
  EXPECT_FALSE(IdentifyExchange(link_));
}

TEST_F(ExchangeTest, FirmwareStartTakesTheAckAndThePromptOneByteAtATime) {
  SendFirmwareStart(link_);
  EXPECT_TRUE(AwaitFirmwareByte(link_, FirmwareStartAck));
  EXPECT_EQ(link_.BytesRead, 1u);
  EXPECT_TRUE(AwaitFirmwareByte(link_, FirmwarePrompt));

  const std::string line = ":0400000000010203F6\r";
  std::copy(line.begin(), line.end(), link_.TxBuffer.begin());
  SendFirmwareLine(link_, static_cast<std::uint32_t>(line.size()));
  EXPECT_EQ(link_.ReplyThreshold, 0u);
  link_.ReceiveReply(1);
  ASSERT_EQ(link_.BytesRead, 1u);
  EXPECT_EQ(link_.RxBuffer[0], FirmwarePrompt);

  const std::vector<Bytes> expected = {Bytes(FirmwareStart.begin(), FirmwareStart.end()),
                                       Bytes(line.begin(), line.end())};
  EXPECT_EQ(writes_, expected);
}

TEST_F(ExchangeTest, AWrongFirmwareAnswerIsNotTheAck) {
  server_.SetFaults({FaultAt(sim::kFirmwareStartCommand, sim::FaultKind::WrongReply)});
  SendFirmwareStart(link_);
  EXPECT_FALSE(AwaitFirmwareByte(link_, FirmwareStartAck));
}

TEST_F(ExchangeTest, AUnitThatVanishesLeavesEveryLaterExchangeUnanswered) {
  server_.SetFaults({FaultAt('K', sim::FaultKind::Disconnect)});
  ResetExchange(link_);
  EXPECT_EQ(link_.BytesRead, 0u);
  for (int i = 0; i < 2; ++i) {
    const auto start = Clock::now();
    IdentifyExchange(link_);
    EXPECT_EQ(link_.BytesRead, 0u);
    EXPECT_GE(Clock::now() - start, kWaitBudget);  // a missing reply still costs the polls
  }
}

class ShortReadReplyTest : public ExchangeTest {
 protected:
  ShortReadReplyTest() : ExchangeTest(Options()) {}
  static sim::SimOptions Options() {
    sim::SimOptions options;
    options.readReply65 = true;
    return options;
  }
};

TEST_F(ShortReadReplyTest, A65ByteReadReplyWaitsOutThePollsAndIsStillUsed) {
  const auto start = Clock::now();
  ReadBlockExchange(link_, 3);
  EXPECT_GE(Clock::now() - start, kWaitBudget);
  ASSERT_EQ(link_.BytesRead, 65u);
  EXPECT_EQ(link_.RxBuffer[0], 3);
  const auto flash = PatternFlash(256 * 64);
  EXPECT_TRUE(std::equal(flash.begin() + 3 * 64, flash.begin() + 4 * 64, link_.RxBuffer.begin() + 1));
}

}  // namespace
}  // namespace quorvel
