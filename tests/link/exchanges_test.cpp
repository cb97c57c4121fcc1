/*
 * Pins the exchanges with the unit down to the byte: what each one writes, how many reply bytes it
 * waits for, what it reads and what it returns. A trace sink records the link's traffic on this
 * side and the simulator records what arrives on the other, so the two can be compared. Faults set
 * on the simulator then make replies late, short, wrong or missing, and bytes are injected between
 * exchanges. A reply that lacks a byte its caller needs comes back as nothing, after the link has
 * waited its full time.
 */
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
#include "exchange_bytes.h"
#include "sim_server.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using quorvel::testing::AsBytes;
using quorvel::testing::Bytes;
using Clock = std::chrono::steady_clock;

// The least time a missing reply must cost. Tests use it as a lower bound, so a slow machine does
// not fail them.
constexpr auto kWaitBudget = 200ms;
// A marker put in ReplyThreshold before an exchange. If it is still there afterwards, the exchange
// set no threshold.
constexpr std::uint32_t kUntouched = 0xDEAD;

// A recognisable flash: byte i of the chip is i * 7 + 3, wrapping.
std::vector<std::uint8_t> PatternFlash(std::size_t size) {
  std::vector<std::uint8_t> flash(size);
  // 7 is odd, so 256 bytes in a row are all different and a reply shifted by one byte cannot
  // match. Block 0 starts with 0x03 and block 255 with 0x43.
  for (std::size_t i = 0; i < size; ++i) flash[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return flash;
}

// 64 rising bytes: Block(0x40) runs from 0x40 to 0x7F. Values past 0xFF wrap to 0.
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

// Opens a link to a simulated unit with a known flash and records its traffic. server_ is declared
// before link_, so the link is destroyed first.
class ExchangeTest : public ::testing::Test {
 protected:
  explicit ExchangeTest(sim::SimOptions options = {}) : server_(std::move(options)) {}

  void SetUp() override {
    server_.SetFlash(PatternFlash(256 * 64));
    ASSERT_EQ(link_.Open(server_.DevicePath(), 57600), 0);
    // Set after the open, so the records start with the test's own traffic. The sink is called
    // once per send or receive, which lets the tests check how bytes were grouped as well as their
    // values.
    link_.SetTraceSink([this](SerialLink::Direction d, const std::uint8_t* bytes, std::size_t n) {
      (d == SerialLink::Direction::Sent ? writes_ : reads_).emplace_back(bytes, bytes + n);
    });
  }

  // Forgets what came before, so a case sees only its own bytes.
  void Restart() {
    writes_.clear();
    reads_.clear();
    server_.ClearReceived();
    // Put back for each case, or the threshold of the previous exchange would pass for one set by
    // the next.
    link_.ReplyThreshold = kUntouched;
  }

  sim::SimServer server_;
  SerialLink link_;
  std::vector<Bytes> writes_;  // one entry per SendBytes
  std::vector<Bytes> reads_;   // one entry per receive that took bytes
};

TEST_F(ExchangeTest, EveryRowOfTheCommandTableIsByteExact) {
  const auto flash = PatternFlash(256 * 64);
  unsigned sum = 0;
  // The pattern holds each byte value 64 times, which adds up to 0x1FE000. The reply carries the
  // low 16 bits, high byte first, so the unit answers 0xE0 0x00.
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
  auto withTrailer = [](Bytes reply) {
    reply.push_back(sim::kReadTrailer);  // the unit's 66th byte, read and not returned
    return reply;
  };
  const Bytes deviceType = {'P', 'S', 'o', 'C', '1', ' ', 'P', 'r', 'o',
                            'g', 'r', 'a', 'm', 'm', 'e', 'r', '\r'};

  // A threshold is one less than the length of the full reply, as the wait ends when more bytes
  // than that are queued: 1 for a two-byte answer, 0 for a single 'o', 65 for the 66 bytes of a
  // read block. The queries leave it untouched. returned and received differ for a block read,
  // whose trailer is taken off the line but not handed on.
  struct Row {
    const char* name;
    std::function<std::optional<Bytes>()> exchange;  // what it returned
    std::vector<Bytes> writes;  // each SendBytes, with its exact count
    std::uint32_t threshold;    // kUntouched where the row waits for nothing
    std::optional<Bytes> returned;
    std::optional<Bytes> received;  // the receive's bytes; nothing: no receive is made
  };
  const Row rows[] = {
      {"identify", [&] { return AsBytes(Identify(link_)); }, {{'c', '3'}}, 1, Bytes{5, 5},
       Bytes{5, 5}},
      {"reset", [&] { return AsBytes(Reset(link_)); }, {{'K'}}, 0, Bytes{'o'}, Bytes{'o'}},
      {"read block 0", [&] { return AsBytes(ReadBlock(link_, 0)); }, {{'X', 0x00}}, 65,
       readReply(0, block0), withTrailer(readReply(0, block0))},
      {"read block 255", [&] { return AsBytes(ReadBlock(link_, 255)); }, {{'X', 0xFF}}, 65,
       readReply(255, block255), withTrailer(readReply(255, block255))},
      {"checksum", [&] { return AsBytes(Checksum(link_)); }, {{'W', 0x01}}, 1, checksum,
       checksum},
      {"write block 0", [&] { return AsBytes(WriteBlock(link_, 0, payload)); },
       {{'x', 0x00}, payloadBytes}, 0, Bytes{'o'}, Bytes{'o'}},
      {"erase", [&] { return AsBytes(Erase(link_)); }, {{'z'}}, 0, Bytes{'o'}, Bytes{'o'}},
      {"secure",
       [&] {
         // Secure takes two calls: the command byte goes out first, and FinishSecure sends the 64
         // bytes and waits for the answer.
         EXPECT_TRUE(SendSecureCommand(link_));
         return AsBytes(FinishSecure(link_, payload));
       },
       {{'w'}, payloadBytes}, 0, Bytes{'o'}, Bytes{'o'}},
      {"device type", [&] { return std::optional<Bytes>(Query(link_, 'i')); }, {{'i'}},
       kUntouched, deviceType, deviceType},
      {"software version", [&] { return std::optional<Bytes>(Query(link_, 's')); }, {{'s'}},
       kUntouched, Bytes{'1', '2'}, Bytes{'1', '2'}},
      {"hardware version", [&] { return std::optional<Bytes>(Query(link_, 'v')); }, {{'v'}},
       kUntouched, Bytes{'2', '1'}, Bytes{'2', '1'}},
      // Last: the unit changes its speed after it.
      {"set speed 0",
       [&] {
         SetSpeed(link_, 0);
         return std::optional<Bytes>();
       },
       {{'O', 0x00}}, kUntouched, std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Restart();
    // This line runs the exchange, so it must come before the checks of what was traced.
    EXPECT_EQ(row.exchange(), row.returned);
    EXPECT_EQ(writes_, row.writes);
    EXPECT_EQ(link_.ReplyThreshold, row.threshold);
    if (row.received)
      EXPECT_EQ(reads_, std::vector<Bytes>{*row.received});
    else
      EXPECT_TRUE(reads_.empty());
    // What the unit got is exactly what was written, nothing in between.
    const auto deadline = Clock::now() + 500ms;
    // A write returns before the simulator has read the bytes, so they are given up to 500 ms to
    // arrive. The comparison after the loop still fails if too few or too many came.
    while (server_.ReceivedBytes().size() < Concat(row.writes).size() && Clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
    EXPECT_EQ(server_.ReceivedBytes(), Concat(row.writes));
  }
}

TEST_F(ExchangeTest, AWrittenBlockReadsBack) {
  const auto data = Block(0x90);
  // The acknowledgement says the unit took the block; reading it back shows that it was stored
  // under that number.
  EXPECT_EQ(WriteBlock(link_, 17, data), kAcknowledge);
  const auto reply = ReadBlock(link_, 17);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->echo, 17);
  EXPECT_EQ(reply->data, data);
}

TEST_F(ExchangeTest, AReplyTooLateCountsAsMissingAndIsDiscardedByTheNextSend) {
  server_.SetFaults({FaultAt('K', sim::FaultKind::LateReply)});
  EXPECT_FALSE(Reset(link_).has_value());
  // The late "o" lands while nothing is running...
  const auto deadline = Clock::now() + 1s;
  while (link_.QueuedBytes() == 0 && Clock::now() < deadline) std::this_thread::sleep_for(2ms);
  // Makes sure that the late byte really is waiting. Without it the identify below would pass with
  // nothing to discard.
  ASSERT_EQ(link_.QueuedBytes(), 1u);
  // ...and must not pass for the first byte of the identify answer.
  EXPECT_EQ(Identify(link_), (BytePair{5, 5}));
}

// Bytes that came while nothing ran are never taken for a reply: not before a plain command,
// nor before one with a payload, whose command bytes go out without a purge of their own.
TEST_F(ExchangeTest, StaleBytesAreNeverTakenForAReply) {
  // An empty answer means that the exact bytes are not compared, just that the first is not the
  // injected one.
  const struct {
    const char* name;
    std::function<std::optional<Bytes>()> exchange;
    Bytes answer;
  } cases[] = {
      {"checksum", [&] { return AsBytes(Checksum(link_)); }, Bytes{}},
      {"write block", [&] { return AsBytes(WriteBlock(link_, 3, Block(7))); }, Bytes{'o'}},
      {"secure",
       [&] {
         SendSecureCommand(link_);
         return AsBytes(FinishSecure(link_, Block(0)));
       },
       Bytes{'o'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // 'n' is not the acknowledgement 'o', nor the first byte of this flash's checksum, 0xE0, so a
    // stale byte taken for a reply is easy to tell.
    server_.InjectReply({'n', 'n', 'n'});
    const auto deadline = Clock::now() + 1s;
    while (link_.QueuedBytes() < 3 && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(link_.QueuedBytes(), 3u);
    const auto answer = c.exchange();
    ASSERT_TRUE(answer.has_value());
    EXPECT_NE((*answer)[0], 'n');
    if (!c.answer.empty()) {
      EXPECT_EQ(*answer, c.answer);
    }
  }
}

TEST_F(ExchangeTest, NoReplyReturnsNothingAfterTheWholeWait) {
  // A good exchange comes first, so bytes left over from its reply would show up as an identify
  // answer.
  ASSERT_TRUE(Checksum(link_).has_value());
  server_.SetFaults({FaultAt('c', sim::FaultKind::NoReply)});
  const auto start = Clock::now();
  EXPECT_FALSE(Identify(link_).has_value());
  EXPECT_GE(Clock::now() - start, kWaitBudget);
}

// A reply counts only when every byte its caller uses arrived: 2 for identify and checksum,
// the echo and 64 data bytes of a read block. Anything shorter comes back as nothing, though
// its bytes were received.
TEST_F(ExchangeTest, AReplyCountsOnlyWhenEveryUsedByteArrived) {
  struct Case {
    const char* name;
    char command;
    // For a block read the limit is 65 bytes, the echo and 64 of data. The missing trailer does no
    // harm, while 64 bytes are one data byte short and the whole reply is dropped.
    int length;  // the bytes the unit sends; 0: its whole reply
    std::function<bool()> exchange;
    bool answered;
  };
  const Case cases[] = {
      {"identify, whole", 'c', 0, [&] { return Identify(link_).has_value(); }, true},
      {"identify, 1 byte", 'c', 1, [&] { return Identify(link_).has_value(); }, false},
      {"checksum, whole", 'W', 0, [&] { return Checksum(link_).has_value(); }, true},
      {"checksum, 1 byte", 'W', 1, [&] { return Checksum(link_).has_value(); }, false},
      {"read, whole", 'X', 0, [&] { return ReadBlock(link_, 9).has_value(); }, true},
      {"read, 65 bytes", 'X', 65, [&] { return ReadBlock(link_, 9).has_value(); }, true},
      {"read, 64 bytes", 'X', 64, [&] { return ReadBlock(link_, 9).has_value(); }, false},
      {"read, 33 bytes", 'X', 33, [&] { return ReadBlock(link_, 9).has_value(); }, false},
      {"read, 10 bytes", 'X', 10, [&] { return ReadBlock(link_, 9).has_value(); }, false},
      {"read, 2 bytes", 'X', 2, [&] { return ReadBlock(link_, 9).has_value(); }, false},
      {"read, 1 byte", 'X', 1, [&] { return ReadBlock(link_, 9).has_value(); }, false},
      {"reset", 'K', 0, [&] { return Reset(link_).has_value(); }, true},
      {"erase", 'z', 0, [&] { return Erase(link_).has_value(); }, true},
      {"write", 'x', 0, [&] { return WriteBlock(link_, 9, Block(1)).has_value(); }, true},
      {"secure", 'w', 0,
       [&] {
         // The command must go out first, as the fault table and the unit know this exchange by
         // its 'w'.
         SendSecureCommand(link_);
         return FinishSecure(link_, Block(0)).has_value();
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
      // The short bytes were taken in one receive even where the exchange returned nothing, so
      // they do not stay queued for the next command.
      ASSERT_EQ(reads_.size(), 1u);
      EXPECT_EQ(reads_[0].size(), static_cast<std::size_t>(c.length));
    }
  }
  // A unit that says nothing has not answered either.
  server_.SetFaults({FaultAt('c', sim::FaultKind::NoReply)});
  EXPECT_FALSE(Identify(link_).has_value());
}

TEST_F(ExchangeTest, FirmwareStartTakesTheAckAndThePromptOneByteAtATime) {
  SendFirmwareStart(link_);
  // The acknowledgement and the prompt may arrive together, yet each call must take a single byte.
  // A call that took both would leave the second one waiting for nothing.
  EXPECT_EQ(AwaitFirmwareByte(link_), FirmwareStartAck);
  EXPECT_EQ(AwaitFirmwareByte(link_), FirmwarePrompt);

  // An Intel HEX record of four data bytes: 04 + 00 + 01 + 02 + 03 is 0x0A, and its two's
  // complement is the final F6. The line ends in CR without LF.
  const std::string line = ":0400000000010203F6\r";
  const Bytes lineBytes(line.begin(), line.end());
  SendFirmwareLine(link_, lineBytes);
  EXPECT_EQ(link_.ReplyThreshold, 0u);
  EXPECT_EQ(TakeFirmwareByte(link_), FirmwarePrompt);

  // Restart was not called, so these are all the writes since SetUp: the start sequence in one
  // piece, then the line with nothing added.
  const std::vector<Bytes> expected = {Bytes(FirmwareStart.begin(), FirmwareStart.end()),
                                       lineBytes};
  EXPECT_EQ(writes_, expected);
  const std::vector<Bytes> received = {{FirmwareStartAck}, {FirmwarePrompt}, {FirmwarePrompt}};
  EXPECT_EQ(reads_, received);
}

TEST_F(ExchangeTest, AWrongFirmwareAnswerIsReturnedAsItCame) {
  server_.SetFaults({FaultAt(sim::kFirmwareStartCommand, sim::FaultKind::WrongReply)});
  SendFirmwareStart(link_);
  // The refusal comes back like any other byte. A caller has to compare it with FirmwareStartAck,
  // because having received a byte does not mean that the start succeeded.
  EXPECT_EQ(AwaitFirmwareByte(link_), sim::kFirmwareNak);
}

TEST_F(ExchangeTest, AUnitThatVanishesLeavesEveryLaterExchangeUnanswered) {
  server_.SetFaults({FaultAt('K', sim::FaultKind::Disconnect)});
  EXPECT_FALSE(Reset(link_).has_value());
  // Twice, so that a first failure on the dead link is seen not to shorten the wait of the next.
  for (int i = 0; i < 2; ++i) {
    const auto start = Clock::now();
    EXPECT_FALSE(Identify(link_).has_value());
    EXPECT_GE(Clock::now() - start, kWaitBudget);  // a missing reply still costs the polls
  }
  // Query has no separate value for a missing answer; it returns an empty list of bytes.
  EXPECT_TRUE(Query(link_, 'i').empty());
}

class ShortReadReplyTest : public ExchangeTest {
 protected:
  ShortReadReplyTest() : ExchangeTest(Options()) {}
  // Static because it is called to build the argument for the base class, before this object's own
  // part exists.
  static sim::SimOptions Options() {
    sim::SimOptions options;
    options.readReply65 = true;
    return options;
  }
};

// A reply of 65 bytes does not exceed the threshold of 65, so the wait runs to its end. The echo
// and all 64 data bytes are there by then, so the block is still returned: slow, but complete.
TEST_F(ShortReadReplyTest, A65ByteReadReplyWaitsOutThePollsAndIsStillUsed) {
  const auto start = Clock::now();
  const auto reply = ReadBlock(link_, 3);
  EXPECT_GE(Clock::now() - start, kWaitBudget);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->echo, 3);
  const auto flash = PatternFlash(256 * 64);
  // Block 3 is bytes 192 to 255 of the chip, which start with 0x43 in this pattern.
  EXPECT_TRUE(std::equal(flash.begin() + 3 * 64, flash.begin() + 4 * 64, reply->data.begin()));
}

}  // namespace
}  // namespace quorvel
