#include "link/serial_link.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "pty_peer.h"
#include "temp_dir.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// The whole reply wait: 100 polls of 2 ms.
constexpr auto kWaitBudget = 200ms;

Bytes Sequence(std::size_t count, std::uint8_t first = 0) {
  Bytes bytes(count);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

// Waits (bounded) until the link sees `count` bytes queued; pty delivery is not instant.
bool QueuedReaches(const SerialLink& link, std::uint32_t count) {
  const auto deadline = Clock::now() + 1s;
  while (link.QueuedBytes() < count)
    if (Clock::now() > deadline) return false;
    else std::this_thread::sleep_for(1ms);
  return true;
}

class SerialLinkTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(link_.Open(peer_.SlavePath(), 57600), 0); }

  void Send(const Bytes& bytes) {
    std::copy(bytes.begin(), bytes.end(), link_.TxBuffer.begin());
    ASSERT_TRUE(link_.SendBytes(static_cast<std::uint32_t>(bytes.size())));
  }

  testing::PtyPeer peer_;
  SerialLink link_;
};

TEST(SerialLinkOpen, AppliesRaw8N1WithoutFlowControlAtEachSpeed) {
  const std::pair<int, speed_t> speeds[] = {{38400, B38400}, {57600, B57600}, {115200, B115200}};
  for (const auto& [baud, code] : speeds) {
    testing::PtyPeer peer;
    SerialLink link;
    ASSERT_EQ(link.Open(peer.SlavePath(), baud), 0) << baud;
    ASSERT_TRUE(link.IsOpen());
    EXPECT_GE(link.PortHandle, 0);

    termios tio{};
    ASSERT_EQ(::tcgetattr(link.PortHandle, &tio), 0);
    EXPECT_EQ(::cfgetospeed(&tio), code) << baud;
    EXPECT_EQ(::cfgetispeed(&tio), code) << baud;
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  }
}

TEST(SerialLinkOpen, AFailedOpenLeavesTheInvalidHandleAndTheReason) {
  testing::TempDir dir;
  const std::string notATty = dir.File("plain-file");
  { std::FILE* f = std::fopen(notATty.c_str(), "w"); std::fclose(f); }
  testing::PtyPeer peer;

  struct Case {
    std::string path;
    int baud;
    int error;
  };
  const Case cases[] = {
      {dir.File("no-such-port"), 57600, ENOENT},
      {notATty, 57600, ENOTTY},
      {peer.SlavePath(), 9600, EINVAL},  // not one of the three speeds
  };
  for (const Case& c : cases) {
    SerialLink link;
    EXPECT_EQ(link.PortHandle, SerialLink::kNoHandle);
    EXPECT_EQ(link.Open(c.path, c.baud), c.error) << c.path;
    EXPECT_EQ(link.PortHandle, SerialLink::kInvalidHandle);
    EXPECT_FALSE(link.IsOpen());
  }
}

TEST(SerialLinkOpen, ASecondOpenOfAHeldPortIsRefusedAsBusy) {
  testing::PtyPeer peer;
  SerialLink holder;
  ASSERT_EQ(holder.Open(peer.SlavePath(), 57600), 0);

  SerialLink other;
  EXPECT_EQ(other.Open(peer.SlavePath(), 57600), EBUSY);
  EXPECT_FALSE(other.IsOpen());

  // A pseudo-terminal is never marked exclusive: its master outlives a killed holder, and the
  // mark with it. The lock, which dies with its holder, keeps others out.
  int exclusive = 0;
  ASSERT_EQ(::ioctl(holder.PortHandle, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0);

  // Released, the same port opens again while its master lives.
  holder.Close();
  EXPECT_EQ(other.Open(peer.SlavePath(), 57600), 0);
  other.Close();
  EXPECT_EQ(holder.Open(peer.SlavePath(), 115200), 0);
}

TEST(SerialLinkOpen, OpeningAgainReleasesTheHandleFirst) {
  testing::PtyPeer peer;
  SerialLink link;
  ASSERT_EQ(link.Open(peer.SlavePath(), 57600), 0);
  // Its own earlier handle must not hold the port against it.
  EXPECT_EQ(link.Open(peer.SlavePath(), 38400), 0);
}

TEST(SerialLinkClosed, EveryPrimitiveFailsQuietly) {
  testing::PtyPeer peer;
  SerialLink link;
  ASSERT_EQ(link.Open(peer.SlavePath(), 57600), 0);
  const int handle = link.PortHandle;
  link.Close();
  EXPECT_EQ(link.PortHandle, handle);  // released, the variable unchanged
  EXPECT_FALSE(link.IsOpen());

  link.TxBuffer[0] = 'K';
  EXPECT_FALSE(link.SendBytes(1));
  link.RxBuffer[0] = 0xA5;
  link.BytesRead = 7;
  link.ReplyThreshold = 0;
  const auto start = Clock::now();
  link.WaitForReply();
  EXPECT_GE(Clock::now() - start, kWaitBudget);  // the polls still run
  link.ReceiveReply(256);
  EXPECT_EQ(link.BytesRead, 0u);
  EXPECT_EQ(link.RxBuffer[0], 0xA5);
  EXPECT_EQ(link.QueuedBytes(), 0u);
  EXPECT_TRUE(peer.Read(1, 20ms).empty());
  link.Close();  // twice is harmless
}

TEST_F(SerialLinkTest, SendBytesPutsExactlyTheCountOnTheWire) {
  link_.TxBuffer.fill('!');
  Send({'X', 0x00});
  EXPECT_EQ(peer_.Read(2, 100ms), (Bytes{'X', 0x00}));

  const Bytes full = Sequence(256);
  Send(full);
  EXPECT_EQ(peer_.Read(256), full);
}

TEST_F(SerialLinkTest, SendBytesDiscardsInputThatArrivedBefore) {
  peer_.Write({'o', 'o', 0x10});
  ASSERT_TRUE(QueuedReaches(link_, 3));
  Send({'K'});
  EXPECT_EQ(link_.QueuedBytes(), 0u);

  peer_.Write({'o'});
  link_.ReplyThreshold = 0;
  link_.WaitForReply();
  link_.ReceiveReply(256);
  ASSERT_EQ(link_.BytesRead, 1u);
  EXPECT_EQ(link_.RxBuffer[0], 'o');
}

TEST_F(SerialLinkTest, TheWaitEndsAtTheFirstByteBeyondTheThreshold) {
  // 65 bytes come at once, the 66th a little later and a 67th well after that: the wait for
  // more than 65 must end on the 66th, before the 67th is there.
  std::thread unit([&] {
    peer_.Write(Sequence(65));
    std::this_thread::sleep_for(40ms);
    peer_.Write({65});
    std::this_thread::sleep_for(120ms);
    peer_.Write({66});
  });
  link_.ReplyThreshold = 65;
  link_.WaitForReply();
  const std::uint32_t queuedAtEnd = link_.QueuedBytes();
  unit.join();
  EXPECT_EQ(queuedAtEnd, 66u);
}

TEST_F(SerialLinkTest, AThresholdBeyondWhatTheTtyCanWakeForStillEndsOnTheReply) {
  std::thread unit([&] {
    std::this_thread::sleep_for(20ms);
    peer_.Write(Sequence(255));
    std::this_thread::sleep_for(30ms);
    peer_.Write({0xFF});
    std::this_thread::sleep_for(120ms);
    peer_.Write({0x00});
  });
  link_.ReplyThreshold = 255;
  link_.WaitForReply();
  const std::uint32_t queuedAtEnd = link_.QueuedBytes();
  unit.join();
  EXPECT_EQ(queuedAtEnd, 256u);
  // Back to a small threshold on the same port: the wake count follows.
  link_.ReceiveReply(256);
  link_.ReceiveReply(256);
  std::thread late([&] {
    std::this_thread::sleep_for(20ms);
    peer_.Write({'o'});
    std::this_thread::sleep_for(120ms);
    peer_.Write({'x'});
  });
  link_.ReplyThreshold = 0;
  link_.WaitForReply();
  const std::uint32_t queuedAfterOne = link_.QueuedBytes();
  late.join();
  EXPECT_EQ(queuedAfterOne, 1u);
}

TEST_F(SerialLinkTest, AReplyOfExactlyTheThresholdRunsTheWholeWait) {
  peer_.Write(Sequence(65));
  ASSERT_TRUE(QueuedReaches(link_, 65));
  link_.ReplyThreshold = 65;
  const auto start = Clock::now();
  link_.WaitForReply();
  EXPECT_GE(Clock::now() - start, kWaitBudget);
  link_.ReceiveReply(256);
  EXPECT_EQ(link_.BytesRead, 65u);
  EXPECT_TRUE(std::equal(link_.RxBuffer.begin(), link_.RxBuffer.begin() + 65, Sequence(65).begin()));
}

TEST_F(SerialLinkTest, AReplyAfterTheWaitCountsAsMissingAndIsPurgedLater) {
  link_.RxBuffer[0] = 0x42;
  std::thread unit([&] {
    std::this_thread::sleep_for(kWaitBudget + 100ms);
    peer_.Write({'o'});
  });
  Send({'K'});
  link_.ReplyThreshold = 0;
  const auto start = Clock::now();
  link_.WaitForReply();
  EXPECT_GE(Clock::now() - start, kWaitBudget);
  link_.ReceiveReply(256);
  EXPECT_EQ(link_.BytesRead, 0u);
  EXPECT_EQ(link_.RxBuffer[0], 0x42);  // no reply leaves the buffer as it was
  unit.join();

  ASSERT_TRUE(QueuedReaches(link_, 1));
  Send({'c', '3'});
  EXPECT_EQ(link_.QueuedBytes(), 0u);
}

TEST_F(SerialLinkTest, ReceiveTakesWhatIsQueuedUpToTheLimit) {
  peer_.Write(Sequence(5, 1));
  ASSERT_TRUE(QueuedReaches(link_, 5));
  link_.ReceiveReply(1);
  EXPECT_EQ(link_.BytesRead, 1u);
  EXPECT_EQ(link_.RxBuffer[0], 1);
  EXPECT_EQ(link_.QueuedBytes(), 4u);  // the rest stays for the next send to discard
  link_.ReceiveReply(256);
  EXPECT_EQ(link_.BytesRead, 4u);
  EXPECT_EQ(link_.RxBuffer[0], 2);

  // More than the buffer holds: 256 are taken, the rest stays queued.
  peer_.Write(Sequence(200));
  peer_.Write(Sequence(100, 200));
  ASSERT_TRUE(QueuedReaches(link_, 300));
  link_.ReceiveReply(256);
  EXPECT_EQ(link_.BytesRead, 256u);
  EXPECT_EQ(link_.RxBuffer[255], 255);
  EXPECT_EQ(link_.QueuedBytes(), 44u);
}

// Everything queued is taken, up to the buffer, whatever the wait asked for and however the
// tty hands the bytes over (a wake count above 64 has it hand them over 64 at a time).
TEST_F(SerialLinkTest, ReceiveTakesTheWholeReplyWhateverTheThreshold) {
  const struct {
    std::uint32_t threshold;
    std::size_t length;
  } cases[] = {{0, 1}, {0, 130}, {1, 2}, {65, 66}, {65, 128}, {65, 200}, {200, 256}, {0, 300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.threshold) + " / " + std::to_string(c.length));
    const Bytes reply = Sequence(c.length, static_cast<std::uint8_t>(c.length));
    peer_.Write(reply);
    ASSERT_TRUE(QueuedReaches(link_, static_cast<std::uint32_t>(c.length)));
    link_.ReplyThreshold = c.threshold;
    link_.WaitForReply();
    link_.ReceiveReply(256);
    const std::size_t taken = std::min<std::size_t>(c.length, 256);
    ASSERT_EQ(link_.BytesRead, taken);
    EXPECT_TRUE(std::equal(link_.RxBuffer.begin(), link_.RxBuffer.begin() + taken, reply.begin()));
    EXPECT_EQ(link_.QueuedBytes(), c.length - taken);
    Send({'K'});  // and the rest goes
  }
}

TEST_F(SerialLinkTest, BytesThatCameAfterTheWaitAreTakenWithTheReply) {
  peer_.Write({0x10, 0x06});
  link_.ReplyThreshold = 1;
  link_.WaitForReply();
  peer_.Write({1, 2, 3});
  ASSERT_TRUE(QueuedReaches(link_, 5));
  link_.ReceiveReply(256);
  ASSERT_EQ(link_.BytesRead, 5u);
  EXPECT_EQ(link_.RxBuffer[4], 3);
}

TEST_F(SerialLinkTest, ReceivingNothingLeavesTheBufferAlone) {
  link_.RxBuffer[0] = 0x10;
  link_.RxBuffer[1] = 0x06;
  link_.BytesRead = 2;
  link_.ReceiveReply(256);
  EXPECT_EQ(link_.BytesRead, 0u);
  EXPECT_EQ(link_.RxBuffer[0], 0x10);
  EXPECT_EQ(link_.RxBuffer[1], 0x06);
}

TEST_F(SerialLinkTest, AShortReplyOverwritesOnlyItsOwnBytes) {
  link_.RxBuffer.fill(0xEE);
  peer_.Write({0x07, 0x01, 0x02});
  link_.ReplyThreshold = 65;
  link_.WaitForReply();
  link_.ReceiveReply(256);
  ASSERT_EQ(link_.BytesRead, 3u);
  EXPECT_EQ(link_.RxBuffer[2], 0x02);
  // What an earlier reply left stands in for the bytes that never came.
  EXPECT_TRUE(std::all_of(link_.RxBuffer.begin() + 3, link_.RxBuffer.end(),
                          [](std::uint8_t b) { return b == 0xEE; }));
}

TEST_F(SerialLinkTest, TheTraceSeesEverySendAndReceiveInOrder) {
  std::vector<std::pair<SerialLink::Direction, Bytes>> seen;
  link_.SetTraceSink([&](SerialLink::Direction d, const std::uint8_t* bytes, std::size_t n) {
    seen.emplace_back(d, Bytes(bytes, bytes + n));
  });
  Send({'c', '3'});
  peer_.Write({0x00, 0x0A});
  link_.ReplyThreshold = 1;
  link_.WaitForReply();
  link_.ReceiveReply(256);
  link_.ReceiveReply(256);  // nothing queued: nothing traced

  using D = SerialLink::Direction;
  const std::vector<std::pair<D, Bytes>> expected = {{D::Sent, {'c', '3'}},
                                                     {D::Received, {0x00, 0x0A}}};
  EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace quorvel
