/*
 * Exercises SimServer through its real pty, with ProgramSide playing the program that opens the
 * port and sends commands. A test sends bytes, compares the reply, and often checks the server's
 * own view through its accessors, such as the flash, the received commands and the line speed.
 * Delays are mostly checked as lower bounds on elapsed time, because a busy machine can only make
 * a reply later. Since the server works on its own while a test runs, tests that depend on its
 * progress wait, poll or read with a timeout before they look.
 */
#include "sim_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/firmware_protocol.h"

namespace quorvel::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Takes ints so that letters, numbers and block indexes can share one list; the cast keeps the low
// eight bits.
Bytes B(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

speed_t SpeedOf(int baud) {
  switch (baud) {
    case 38400: return B38400;
    case 115200: return B115200;
    // Any rate not listed falls back to 57600, which is also ProgramSide's default.
    default: return B57600;
  }
}

// The program's end of the line, in plain POSIX calls: raw 8N1 on the pty's slave side.
class ProgramSide {
 public:
  explicit ProgramSide(const std::string& path, int baud = 57600) {
    // O_NOCTTY keeps the pty from becoming the test's controlling terminal, and O_NONBLOCK leaves
    // all waiting to poll. A failed open leaves fd_ at -1, which IsOpen reports.
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) return;
    // Held as the program holds its port: a program elsewhere that opens this pty by a stale
    // name (a freed pty number is soon handed out again) finds it busy instead of talking to
    // our unit.
    ::flock(fd_, LOCK_EX | LOCK_NB);
    termios tio{};
    ::tcgetattr(fd_, &tio);
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, SpeedOf(baud));
    ::cfsetospeed(&tio, SpeedOf(baud));
    ::tcsetattr(fd_, TCSANOW, &tio);
  }
  ~ProgramSide() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }

  // Drops only bytes that have arrived and not been read; bytes already sent to the unit stay on
  // their way.
  void Purge() { ::tcflush(fd_, TCIFLUSH); }
  ssize_t Send(const Bytes& bytes) { return ::write(fd_, bytes.data(), bytes.size()); }

  // Counts the waiting bytes without taking them, so a test can look for a surplus reply and still
  // read it. A failed call, as on a line that hung up, counts as 0.
  int Queued() const {
    int n = 0;
    return ::ioctl(fd_, FIONREAD, &n) == 0 ? n : 0;
  }

  // Reads until `count` bytes have come or `timeout` has passed; whatever came.
  Bytes Read(std::size_t count, std::chrono::milliseconds timeout = 2000ms) {
    Bytes got;
    const auto deadline = Clock::now() + timeout;
    while (got.size() < count) {
      // The deadline is fixed on entry, so bytes that trickle in do not extend the wait.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left <= 0ms) break;
      pollfd p{fd_, POLLIN, 0};
      // The cast to milliseconds rounds down, so one is added: with 1.9 ms left, poll waits 2 ms,
      // not 1. A timeout or an interrupted poll goes back to the deadline check.
      if (::poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
      std::uint8_t buffer[512];
      // Takes no more than is still missing, so anything beyond `count` stays queued, where a
      // later Read or Queued finds it.
      const ssize_t n = ::read(fd_, buffer, std::min(sizeof buffer, count - got.size()));
      // End of file or an error ends the wait early with what has come so far.
      if (n <= 0) break;
      got.insert(got.end(), buffer, buffer + n);
    }
    return got;
  }

  // One exchange as the program makes it: purge, send, take the reply of `count` bytes.
  Bytes Exchange(const Bytes& command, std::size_t count, std::chrono::milliseconds timeout = 2000ms) {
    // Purging before sending matters: afterwards it could throw away the start of the reply.
    Purge();
    Send(command);
    return Read(count, timeout);
  }

 private:
  int fd_ = -1;
};

// A complete write command is 66 bytes: the letter, the block number and 64 data bytes.
Bytes WriteBlock(int block, std::uint8_t fill) {
  Bytes out = B({'x', block});
  out.insert(out.end(), 64, fill);
  return out;
}

TEST(SimServer, AnswersTheProgramOverThePty) {
  SimServer server({.chip = Chip::CY8C24223});
  ProgramSide program(server.DevicePath());
  ASSERT_TRUE(program.IsOpen()) << server.DevicePath() << ": " << std::strerror(errno);

  const Bytes identify = program.Exchange(B({'c', '3'}), 2);
  ASSERT_EQ(identify.size(), 2u);
  // The chip id is the sum of the two bytes, so only the sum is compared, not how it is split.
  EXPECT_EQ(identify[0] + identify[1], 19);
  EXPECT_EQ(program.Exchange(WriteBlock(4, 0x3C), 1), B({'o'}));
  const Bytes read = program.Exchange(B({'X', 4}), 66);
  ASSERT_EQ(read.size(), 66u);
  EXPECT_EQ(read[0], 4);
  // The data sits between the echoed block number at index 0 and the trailer at index 65.
  EXPECT_EQ(Bytes(read.begin() + 1, read.begin() + 65), Bytes(64, 0x3C));
  // 64 x 60 is 3840, or 0x0F00, sent high byte first. The untouched blocks are zero and add
  // nothing.
  EXPECT_EQ(program.Exchange(B({'W', 1}), 2), B({0x0F, 0x00}));  // 64 x 0x3C

  EXPECT_EQ(server.Flash()[4 * 64], 0x3C);
  const std::vector<Bytes> expected = {B({'c', '3'}), WriteBlock(4, 0x3C), B({'X', 4}), B({'W', 1})};
  EXPECT_EQ(server.ReceivedCommands(), expected);
  server.ClearReceived();
  EXPECT_TRUE(server.ReceivedBytes().empty());
}

TEST(SimServer, ACommandSplitAcrossWritesGetsOneReply) {
  SimServer server;
  ProgramSide program(server.DevicePath());
  ASSERT_TRUE(program.IsOpen());
  const Bytes write = WriteBlock(200, 0x77);
  // The 66 bytes go out as six pieces of 10 and one of 6, so the unit has to hold a half-received
  // command between reads.
  for (std::size_t i = 0; i < write.size(); i += 10) {
    program.Send(Bytes(write.begin() + static_cast<std::ptrdiff_t>(i),
                       write.begin() + static_cast<std::ptrdiff_t>(std::min(i + 10, write.size()))));
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(program.Read(1), B({'o'}));
  EXPECT_EQ(program.Read(1, 50ms), Bytes{}) << "one reply only";
  EXPECT_EQ(server.ReceivedBytes(), write);
}

TEST(SimServer, TheProgramCanCloseAndReopenItsSide) {
  SimServer server;
  for (int round = 0; round < 3; ++round) {
    // Destroyed at the end of each round, which closes the pty's slave side; the server has to get
    // through that hang-up and serve the next opening. The speed changes each time to show that
    // the new setting is seen.
    ProgramSide program(server.DevicePath(), round == 1 ? 115200 : 38400);
    ASSERT_TRUE(program.IsOpen()) << "round " << round << ": " << std::strerror(errno);
    EXPECT_EQ(server.CurrentBaud(), round == 1 ? 115200 : 38400);
    EXPECT_EQ(program.Exchange(B({'K'}), 1), B({'o'})) << "round " << round;
  }
}

TEST(SimServer, RepliesAreNotEchoedBackBeforeTheProgramSetsTheLineUp) {
  // A fresh pty echoes; the server must have made it raw, or its own replies would come back
  // to it as commands.
  SimServer server;
  // Opened by hand because ProgramSide would make the line raw itself and so hide an echo the
  // server had left on.
  const int fd = ::open(server.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "K", 1), 1);
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 2000), 1);
  char c = 0;
  EXPECT_EQ(::read(fd, &c, 1), 1);
  EXPECT_EQ(c, 'o');
  EXPECT_EQ(::poll(&p, 1, 100), 0) << "more than the one reply";
  ::close(fd);
  EXPECT_EQ(server.ReceivedBytes(), B({'K'})) << "the unit heard its own reply echoed";
}

TEST(SimServer, SpeedCommandIsHeardAndThePtySpeedIsReported) {
  SimServer server;
  ProgramSide program(server.DevicePath(), 57600);
  ASSERT_TRUE(program.IsOpen());
  EXPECT_EQ(server.CurrentBaud(), 57600);
  // Code 0 asks for 38400 and gets no answer. The program then changes its own side of the line to
  // that speed, and this is what CurrentBaud reports.
  program.Send(B({'O', 0}));
  EXPECT_EQ(program.Read(1, 100ms), Bytes{});
  termios tio{};
  ::tcgetattr(program.Fd(), &tio);
  ::cfsetispeed(&tio, B38400);
  ::cfsetospeed(&tio, B38400);
  ::tcsetattr(program.Fd(), TCSANOW, &tio);
  EXPECT_EQ(server.CurrentBaud(), 38400);
  EXPECT_EQ(program.Exchange(B({'K'}), 1), B({'o'}));
}

TEST(SimServer, AccessorsChangeTheChip) {
  SimServer server;
  server.SetChip(Chip::CY8C22213);
  // 32 blocks of 64 bytes; the larger flash of the default chip is replaced.
  EXPECT_EQ(server.Flash().size(), 2048u);
  Bytes flash(2048);
  // Byte i holds i modulo 256, so block 1 starts with 64.
  for (std::size_t i = 0; i < flash.size(); ++i) flash[i] = static_cast<std::uint8_t>(i);
  server.SetFlash(flash);
  std::array<std::uint8_t, 64> protection{};
  // 0x40 is binary 01 in the top two bits, the place of the byte's first block.
  protection[0] = 0x40;  // block 0: no external read
  server.SetProtection(protection);
  EXPECT_EQ(server.Protection(), protection);
  // The contents must be exactly as long as the chip's flash, here 2048 bytes.
  EXPECT_THROW(server.SetFlash(Bytes(16)), std::invalid_argument);

  ProgramSide program(server.DevicePath());
  const Bytes block0 = program.Exchange(B({'X', 0}), 66);
  const Bytes block1 = program.Exchange(B({'X', 1}), 66);
  ASSERT_EQ(block0.size(), 66u);
  ASSERT_EQ(block1.size(), 66u);
  EXPECT_EQ(block0[1], 0x00);
  // Index 0 is the echo, so index 1 is the block's first data byte.
  EXPECT_EQ(block1[1], 64);
}

TEST(SimServer, InjectedBytesReachTheProgramAndAPurgeDropsThem) {
  SimServer server;
  ProgramSide program(server.DevicePath());
  server.InjectReply(B({'o', 'o', 0x42}));
  EXPECT_EQ(program.Read(3), B({'o', 'o', 0x42}));
  server.InjectReply(B({0x13, 0x37}));
  const auto deadline = Clock::now() + 2s;
  while (program.Queued() < 2 && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
  // Both bytes must be queued before the exchange purges; one arriving after the purge would be
  // read as the reply to K.
  ASSERT_EQ(program.Queued(), 2);
  EXPECT_EQ(program.Exchange(B({'K'}), 1), B({'o'})) << "stale bytes taken for the reply";
}

TEST(SimServer, The65ByteModeLeavesTheReadShort) {
  SimServer server({.readReply65 = true});
  ProgramSide program(server.DevicePath());
  EXPECT_EQ(program.Exchange(B({'X', 1}), 65).size(), 65u);
  // Asks for one byte more than the mode sends, so the wait has to run out empty.
  EXPECT_EQ(program.Read(1, 100ms), Bytes{}) << "a 66th byte came";
}

TEST(SimServer, QueryAnswersComeWithinTheProgramsPause) {
  SimServer server;
  ProgramSide program(server.DevicePath());
  // Each query is one letter with no arguments. The read asks for the exact answer length, so a
  // full answer returns without waiting for the timeout.
  for (auto [query, answer] : {std::pair{'i', std::string("PSoC1 Programmer\r")},
                               std::pair{'s', std::string("12")}, std::pair{'v', std::string("21")}}) {
    const Bytes reply = program.Exchange(B({query}), answer.size());
    EXPECT_EQ(std::string(reply.begin(), reply.end()), answer);
  }
}

TEST(SimServer, FaultsSetLaterApply) {
  SimServer server;
  ProgramSide program(server.DevicePath());
  // The fields are command, block (none here), kind and occurrence; occurrence 1 faults the first
  // K only, so the second succeeds.
  server.SetFaults({{'K', {}, FaultKind::WrongReply, 1}});
  EXPECT_EQ(program.Exchange(B({'K'}), 1), B({'n'}));
  EXPECT_EQ(program.Exchange(B({'K'}), 1), B({'o'}));
  // A query cannot be given a late reply, and SetFaults refuses it with an exception.
  EXPECT_THROW(server.SetFaults({{'i', {}, FaultKind::LateReply, 1}}), std::invalid_argument);
}

TEST(SimServer, ALateReplyComesAfterTheProgramHasGivenUp) {
  SimServer server({.faults = {{'X', 2, FaultKind::LateReply, 1}}});
  ProgramSide program(server.DevicePath());
  // Taken before the send, so the measured time cannot come out shorter than the unit's own delay.
  const auto sent = Clock::now();
  program.Purge();
  program.Send(B({'X', 2}));
  // The program's wait: 100 polls of 2 ms. Nothing may be queued by then.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(program.Queued(), 0);
  const Bytes reply = program.Read(66, 5000ms);
  EXPECT_GE(Clock::now() - sent, kLateReplyDelay);
  ASSERT_EQ(reply.size(), 66u) << "the late reply does come";
  EXPECT_EQ(reply[0], 2);
}

TEST(SimServer, TheUnitWorksOnNothingElseUntilItsLateReplyIsOut) {
  SimServer server({.faults = {{'K', {}, FaultKind::LateReply, 1}}});
  ProgramSide program(server.DevicePath());
  program.Send(B({'K'}));
  // Gives the unit time to take up the K, so that the identify arrives while the late reply is
  // pending.
  std::this_thread::sleep_for(20ms);
  program.Send(B({'c', '3'}));
  const Bytes replies = program.Read(3, 5000ms);
  // 5 + 5 is 10, the id of the default chip. A unit that answered the identify at once would put
  // these two bytes before the 'o'.
  EXPECT_EQ(replies, B({'o', 5, 5})) << "the late answer first, then the next command's";
}

TEST(SimServer, DisconnectMakesTheProgramsCallsFailAtOnce) {
  SimServer server({.faults = {{'z', {}, FaultKind::Disconnect, 1}}});
  ProgramSide program(server.DevicePath());
  ASSERT_EQ(program.Exchange(B({'K'}), 1), B({'o'}));
  program.Send(B({'z'}));

  // The line hangs up: writes fail, a read ends (EOF or EIO), and the line calls fail.
  const auto deadline = Clock::now() + 2s;
  // Starts above zero so that the loop runs at least once. Writes may still succeed until the unit
  // has handled the 'z', so the test keeps trying until one fails.
  ssize_t written = 1;
  while (written > 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
    written = program.Send(B({'K'}));
  }
  EXPECT_LT(written, 0) << "writes still succeed after the unit went away";
  std::uint8_t byte;
  EXPECT_LE(::read(program.Fd(), &byte, 1), 0);
  pollfd p{program.Fd(), POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 1000), 1) << "a poll would wait instead of reporting the hang-up";
  EXPECT_NE(p.revents & (POLLHUP | POLLERR), 0);
  EXPECT_EQ(::tcdrain(program.Fd()), -1);
  // With the line gone there is no speed to report, and 0 stands for that.
  EXPECT_EQ(server.CurrentBaud(), 0);

  // Opening the port again fails too: the unit is gone.
  EXPECT_LT(::open(server.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK), 0);
  // The K bytes sent while waiting for the hang-up must not be recorded: the unit took nothing
  // after its 'z'.
  EXPECT_EQ(server.ReceivedCommands().back(), B({'z'}));
  server.InjectReply(B({'o'}));  // harmless once gone
}

// Whatever still holds a vanished unit's path (a loop reopening its port, a link to it) must
// not reach another unit that got the same pty number meanwhile: while the server lives its
// number is nobody else's, even once the program has closed its side.
TEST(SimServer, AVanishedUnitsPathGoesToNoOtherUnit) {
  SimServer server({.faults = {{'z', {}, FaultKind::Disconnect, 1}}});
  const std::string path = server.DevicePath();
  {
    // Lives in its own scope so that the slave side is closed before the other servers start; only
    // the vanished server can still hold the pty number then.
    ProgramSide program(path);
    program.Send(B({'z'}));
    const auto deadline = Clock::now() + 10s;
    while (::access(path.c_str(), F_OK) == 0 && Clock::now() < deadline)
      std::this_thread::sleep_for(5ms);
    ASSERT_NE(::access(path.c_str(), F_OK), 0) << "the unit never went away";
  }
  // The servers are kept alive together, so each one needs a pty number of its own and four
  // different numbers are tried against the old path.
  std::vector<std::unique_ptr<SimServer>> others;
  for (int i = 0; i < 4; ++i) {
    others.push_back(std::make_unique<SimServer>());
    EXPECT_NE(others.back()->DevicePath(), path);
  }
  EXPECT_LT(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK), 0);
}

TEST(SimServer, PacingTakesTenBitsAByteAtTheLinesSpeed) {
  SimServer server({.pace = true});
  ProgramSide program(server.DevicePath(), 38400);
  const auto start = Clock::now();
  const Bytes reply = program.Exchange(B({'X', 0}), 66);
  const auto took = Clock::now() - start;
  ASSERT_EQ(reply.size(), 66u);
  // 2 bytes in and 66 out at 38400 bit/s: at least 17.7 ms on the wire.
  EXPECT_GE(took, std::chrono::microseconds(68 * 10 * 1'000'000LL / 38400));
}

TEST(SimServer, PacedWritesTakeTheFlashTime) {
  SimServer server({.pace = true, .flashWriteMicros = 40'000});
  ProgramSide program(server.DevicePath(), 115200);
  const auto start = Clock::now();
  EXPECT_EQ(program.Exchange(WriteBlock(1, 1), 1), B({'o'}));
  // The 66 bytes in and one out take under 6 ms at 115200, so the 40 ms can only be reached
  // through the flash time.
  EXPECT_GE(Clock::now() - start, 40ms);
}

TEST(SimServer, PacedRepliesComeWholeAndOnTime) {
  // Handed over a few bytes at a time, a reply still ends when its last byte is through.
  SimServer server({.pace = true});
  ProgramSide program(server.DevicePath(), 115200);
  // Several reads in a row show that the pacing of one reply leaves nothing behind for the next.
  // The bound below works out to 5902 microseconds.
  for (int block : {0, 1, 2}) {
    const auto start = Clock::now();
    const Bytes reply = program.Exchange(B({'X', block}), 66);
    const auto took = Clock::now() - start;
    ASSERT_EQ(reply.size(), 66u);
    EXPECT_EQ(reply[0], block);
    EXPECT_GE(took, std::chrono::microseconds(68 * 10 * 1'000'000LL / 115200));
    EXPECT_EQ(program.Queued(), 0) << "more than one reply";
  }
}

TEST(SimServer, ReplyLatencyHoldsBackEveryReply) {
  // Runs with and without pacing because the latency must hold in both. At 115200 the few bytes
  // here take well under 1 ms, so pacing alone cannot reach 30 ms.
  for (const bool pace : {false, true}) {
    SimServer server({.pace = pace, .replyLatencyMicros = 30'000});
    ProgramSide program(server.DevicePath(), 115200);
    for (const auto& [command, length] : {std::pair{B({'K'}), 1u}, {B({'c', '3'}), 2u}}) {
      const auto start = Clock::now();
      EXPECT_EQ(program.Exchange(command, length).size(), length);
      EXPECT_GE(Clock::now() - start, 30ms) << (pace ? "paced" : "unpaced");
    }
  }
}

TEST(SimServer, ShutsDownWhileALateReplyOrAFlashWriteIsPending) {
  {
    auto server = std::make_unique<SimServer>(SimOptions{.faults = {{'K', {}, FaultKind::LateReply, 1}}});
    ProgramSide program(server->DevicePath());
    program.Send(B({'K'}));
    // Long enough for the unit to take up the command, so the destructor meets a reply that is
    // still pending.
    std::this_thread::sleep_for(20ms);
    server.reset();  // must not crash on the reply it no longer sends
  }
  auto server = std::make_unique<SimServer>(SimOptions{.pace = true, .flashWriteMicros = 5'000'000});
  ProgramSide program(server->DevicePath());
  program.Send(WriteBlock(0, 0));
  std::this_thread::sleep_for(20ms);
  const auto start = Clock::now();
  server.reset();
  // The limit lies below the 5 s write, so it holds only if the destructor cuts the wait short.
  EXPECT_LT(Clock::now() - start, 4s) << "the destructor sat out a 5 s flash write";
}

TEST(SimServer, ManyUnitsServeAtOnce) {
  // A gang of eight, each driven from its own thread, each with its own chip contents.
  constexpr int kUnits = 8;
  std::vector<std::unique_ptr<SimServer>> servers;
  for (int i = 0; i < kUnits; ++i)
    servers.push_back(std::make_unique<SimServer>(SimOptions{.chip = Chip::CY8C22213}));
  // Sized before the threads start, so each thread writes to its own slot without a lock or a
  // reallocation. The slots are read only after the joins.
  std::vector<std::string> failures(kUnits);
  std::vector<std::thread> threads;
  for (int i = 0; i < kUnits; ++i) {
    // `i` is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, i] {
      ProgramSide program(servers[static_cast<std::size_t>(i)]->DevicePath());
      for (int block = 0; block < 32; ++block) {
        // i * 32 + block gives 8 x 32 = 256 different fills, e.g. 101 for block 5 of unit 3, so a
        // block that ended up in the wrong unit or place is noticed.
        if (program.Exchange(WriteBlock(block, static_cast<std::uint8_t>(i * 32 + block)), 1) != B({'o'}))
          failures[static_cast<std::size_t>(i)] += "write " + std::to_string(block) + "; ";
      }
      for (int block = 0; block < 32; ++block) {
        const Bytes reply = program.Exchange(B({'X', block}), 66);
        if (reply.size() != 66 || reply[1] != static_cast<std::uint8_t>(i * 32 + block))
          failures[static_cast<std::size_t>(i)] += "read " + std::to_string(block) + "; ";
      }
    });
  }
  // The accessors are read while the units work.
  for (int poll = 0; poll < 50; ++poll) {
    // The values are dropped; the point is that the calls overlap with the units' own work on the
    // same data.
    for (auto& server : servers) {
      (void)server->Flash();
      (void)server->ReceivedCommands();
    }
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kUnits; ++i) {
    EXPECT_EQ(failures[static_cast<std::size_t>(i)], "") << "unit " << i;
    // 64 * 31 is the start of the last block, where unit 7, for example, holds 255.
    EXPECT_EQ(servers[static_cast<std::size_t>(i)]->Flash()[64 * 31], static_cast<std::uint8_t>(i * 32 + 31));
    // 32 writes and 32 reads.
    EXPECT_EQ(servers[static_cast<std::size_t>(i)]->ReceivedCommands().size(), 64u);
  }
}

TEST(SimServer, FirmwareUpgradeOverThePty) {
  SimServer server;
  ProgramSide program(server.DevicePath());
  EXPECT_EQ(program.Exchange(Bytes(FirmwareStart.begin(), FirmwareStart.end()), 2),
            B({FirmwareStartAck, FirmwarePrompt}));
  const std::string line = ":0400000A0201B0FE3B\r";
  EXPECT_EQ(program.Exchange(Bytes(line.begin(), line.end()), 1), B({'?'}));
  // The end record takes the unit out of upgrade mode, so the identify below is taken as a command
  // again, not as part of a firmware line.
  const std::string end = ":00000001FF\r";
  EXPECT_EQ(program.Exchange(Bytes(end.begin(), end.end()), 1), B({'?'}));
  const Bytes identify = program.Exchange(B({'c', '3'}), 2);
  ASSERT_EQ(identify.size(), 2u);
  EXPECT_EQ(identify[0] + identify[1], 10);
}

}  // namespace
}  // namespace quorvel::sim
