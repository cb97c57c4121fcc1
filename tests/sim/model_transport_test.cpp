/*
 * Compares the in-process simulated unit with the one behind a pseudo-terminal, then tests the
 * in-process link by itself. For the comparison the same series of exchanges runs over both, and
 * the answers and the bytes each unit received are gathered into an Outcome. The fixture tests put
 * one UnitModel behind a SerialLink and follow queued bytes, late replies, a unit that is gone,
 * and closing and reopening. Faults go in through SimOptions before the unit is built, or through
 * SetFaults on a live one.
 */
#include "model_transport.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/exchanges.h"
#include "link/firmware_protocol.h"
#include "link/serial_link.h"
#include "exchange_bytes.h"
#include "sim_server.h"

namespace quorvel::sim {
namespace {

using namespace std::chrono_literals;
using quorvel::testing::AsBytes;
using quorvel::testing::Bytes;
using Clock = std::chrono::steady_clock;

// Block and occurrence keep the defaults of Fault.
Fault At(char command, FaultKind kind, int replyLength = 0) {
  Fault fault;
  fault.command = command;
  fault.kind = kind;
  fault.replyLength = replyLength;
  return fault;
}

// A session of exchanges covering the command table, with what each returned.
std::vector<std::optional<Bytes>> Session(SerialLink& link) {
  std::array<std::uint8_t, 64> block{};
  // The values run from 0 to 189 without a repeat, so a shifted or shortened block is noticed.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 3);
  std::vector<std::optional<Bytes>> returned;
  // No answer ends the session early: after a fault the later exchanges still run, so what the
  // unit does afterwards is compared too.
  returned.push_back(AsBytes(Identify(link)));
  returned.push_back(AsBytes(Erase(link)));
  returned.push_back(AsBytes(WriteBlock(link, 2, block)));
  returned.push_back(AsBytes(ReadBlock(link, 2)));
  // Block 3 is not written in this session, unlike block 2, so both a written and an unwritten
  // block are read.
  returned.push_back(AsBytes(ReadBlock(link, 3)));
  returned.push_back(AsBytes(Checksum(link)));
  SendSecureCommand(link);
  returned.push_back(AsBytes(FinishSecure(link, block)));
  returned.push_back(Query(link, 'i'));
  returned.push_back(Query(link, 'v'));
  returned.push_back(AsBytes(Reset(link)));
  return returned;
}

struct Outcome {
  std::vector<std::optional<Bytes>> returned;
  Bytes received;  // every byte the unit got
  bool operator==(const Outcome&) const = default;
};

// GoogleTest calls this when a comparison fails. It prints sizes, so two outcomes that differ just
// in byte values look alike in the message.
void PrintTo(const Outcome& outcome, std::ostream* os) {
  for (const auto& r : outcome.returned) *os << (r ? std::to_string(r->size()) + " bytes" : "none") << ", ";
  *os << outcome.received.size() << " received";
}

Outcome OverThePty(const SimOptions& options) {
  SimServer server(options);
  SerialLink link;
  EXPECT_EQ(link.Open(server.DevicePath(), 115200), 0);
  // The session runs to its end here, before the received bytes are fetched on the next line.
  Outcome outcome{Session(link), {}};
  outcome.received = server.ReceivedBytes();
  return outcome;
}

Outcome InProcess(const SimOptions& options) {
  // Declared before the link, whose transport is built on it, and so destroyed after it.
  UnitModel unit(options);
  SerialLink link(std::make_unique<ModelTransport>(unit));
  EXPECT_EQ(link.Open("", 115200), 0);
  Outcome outcome{Session(link), {}};
  outcome.received = unit.ReceivedBytes();
  return outcome;
}

// The in-process unit stands in for the one on the pty: the same exchanges return the same
// answers and the unit gets the same bytes, faults and all.
TEST(ModelTransport, ExchangesComeOutAsOverThePseudoTerminal) {
  const struct {
    const char* name;
    std::vector<Fault> faults;
    bool readReply65 = false;
  } cases[] = {
      {"no fault", {}},
      {"erase unanswered", {At('z', FaultKind::NoReply)}},
      {"write refused", {At('x', FaultKind::WrongReply)}},
      {"read cut short", {At('X', FaultKind::ShortReply, 10)}},
      {"reset answered late", {At('K', FaultKind::LateReply)}},
      {"gone at the checksum", {At('W', FaultKind::Disconnect)}},
      {"65-byte read replies", {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimOptions options;
    options.faults = c.faults;
    options.readReply65 = c.readReply65;
    const Outcome pty = OverThePty(options);
    const Outcome model = InProcess(options);
    // The two runs are held against each other and not against fixed bytes: this shows that they
    // agree, not what the answers are.
    EXPECT_EQ(model, pty);
  }
}

class ModelTransportTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running on a link that is not open.
  void SetUp() override { ASSERT_EQ(link_.Open("", 57600), 0); }
  UnitModel unit_;
  SerialLink link_{std::make_unique<ModelTransport>(unit_)};
};

TEST_F(ModelTransportTest, AReceiveTakesUpToItsLimitAndTheNextSendPurgesTheRest) {
  SendFirmwareStart(link_);  // answered with two bytes
  EXPECT_EQ(AwaitFirmwareByte(link_), FirmwareStartAck);
  // The first byte has been taken, so the second is still waiting.
  EXPECT_EQ(link_.QueuedBytes(), 1u);
  const Bytes line = {':', '0', '0', '0', '0', '0', '0', '0', '1', 'F', 'F'};
  SendFirmwareLine(link_, line);  // the end record: the prompt of the start is gone
  // One byte and not two: the send dropped the old one, and this is the answer to the line.
  EXPECT_EQ(link_.QueuedBytes(), 1u);
  EXPECT_EQ(TakeFirmwareByte(link_), FirmwarePrompt);
  EXPECT_EQ(link_.QueuedBytes(), 0u);
  EXPECT_FALSE(TakeFirmwareByte(link_).has_value());
}

TEST_F(ModelTransportTest, ALateReplyMissesTheWaitThenArrivesAndIsPurged) {
  unit_.SetFaults({At('K', FaultKind::LateReply)});
  EXPECT_FALSE(Reset(link_).has_value());
  EXPECT_EQ(link_.QueuedBytes(), 0u);
  // The late byte comes after some real time, so the test polls for it. The limit turns a byte
  // that does not come into a failure instead of a hang.
  const auto deadline = Clock::now() + 2s;
  while (link_.QueuedBytes() == 0 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(link_.QueuedBytes(), 1u);
  // Had the late byte stayed in the queue, it would have been taken for the first byte of this
  // answer.
  EXPECT_EQ(Identify(link_), (BytePair{5, 5}));
}

TEST_F(ModelTransportTest, AGoneUnitAnswersNothingAndCannotBeOpenedAgain) {
  unit_.SetFaults({At('K', FaultKind::Disconnect)});
  EXPECT_FALSE(Reset(link_).has_value());
  link_.TxBuffer[0] = 'K';
  // The fault came with the earlier reset, but the unit stays gone: a later send fails as well.
  EXPECT_FALSE(link_.SendBytes(1));
  EXPECT_FALSE(Identify(link_).has_value());
  link_.Close();
  // ENOENT is also what opening a device file that has vanished gives.
  EXPECT_EQ(link_.Open("", 57600), ENOENT);
  EXPECT_EQ(link_.PortHandle, SerialLink::kInvalidHandle);
}

TEST_F(ModelTransportTest, AClosedLinkSendsNothing) {
  link_.Close();
  EXPECT_FALSE(link_.IsOpen());
  link_.TxBuffer[0] = 'K';
  EXPECT_FALSE(link_.SendBytes(1));
  // The unit's own record confirms the refused send: no byte got through.
  EXPECT_TRUE(unit_.ReceivedBytes().empty());
  EXPECT_FALSE(Reset(link_).has_value());
  // Closing is not final, unlike a disconnect: the same unit opens again and answers.
  ASSERT_EQ(link_.Open("", 57600), 0);
  EXPECT_EQ(Reset(link_), 'o');
}

}  // namespace
}  // namespace quorvel::sim
