/*
 * Checks that FloorClient, replaying a script, puts the same bytes on the wire as Quorvel's own
 * commands do. For each case a simulated unit first serves ProgramCommand, ReadCommand or
 * VerifyCommand while a trace sink records the traffic. The script for the same job is then
 * compared with that record and replayed against the same unit. The order matters: the first run
 * supplies the expected values, so its link is closed and the server's byte log cleared before the
 * floor starts. A second test covers a unit that falls silent part way.
 */
#include "floor_client.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core_state.h"
#include "device/device_commands.h"
#include "device/protection.h"
#include "recording_panel.h"
#include "sim_server.h"

namespace quorvel::bench {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr int kBaud = 115200;

enum class Command { Program, Read, Verify };

struct Case {
  sim::Chip chip;
  Command command;
  const char* name;
  const char* success;
};

// Quorvel's own run: every write it made and every byte it took in.
struct Traffic {
  std::vector<Bytes> writes;
  std::size_t received = 0;
};

// Adding the block number keeps blocks apart: i * 13 alone repeats every 256 bytes, so block 4
// would equal block 0. With it, block 1 starts with (64 * 13 + 1) mod 256 = 65 and block 4 with 4,
// so a swapped or repeated block shows.
Bytes Pattern(int blocks) {
  Bytes flash(static_cast<std::size_t>(blocks) * 64);
  for (std::size_t i = 0; i < flash.size(); ++i) flash[i] = static_cast<std::uint8_t>(i * 13 + i / 64);
  return flash;
}

// Keeps each write as an entry of its own, so the comparison also catches the right bytes split
// into different writes.
std::vector<Bytes> WritesOf(const ExchangeScript& script) {
  std::vector<Bytes> writes;
  for (const Exchange& exchange : script)
    writes.insert(writes.end(), exchange.writes.begin(), exchange.writes.end());
  return writes;
}

TEST(FloorClient, SendsQuorvelsBytesInQuorvelsWritesAndTakesAsManyBack) {
  const Case cases[] = {
      {sim::Chip::CY8C22213, Command::Program, "Program 32", "Program succesfull / Program"},
      {sim::Chip::CY8C27243, Command::Program, "Program 256", "Program succesfull / Program"},
      {sim::Chip::CY8C27243, Command::Read, "Read 256", "Read succesfull / Read"},
      {sim::Chip::CY8C24223, Command::Verify, "Verify 64", "Verify succesfull / Verify"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int blocks = sim::BlockCount(c.chip);
    const Bytes image = Pattern(blocks);
    sim::SimServer server({.chip = c.chip});
    // Read and Verify need the image on the chip beforehand; Program has to put it there itself.
    if (c.command != Command::Program) server.SetFlash(image);

    CoreState core;
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < image.size(); ++i) {
      core.image.FlashImage[i] = image[i];
      sum = static_cast<std::uint16_t>(sum + image[i]);
    }
    // The sum wraps at 16 bits and is stored high byte first: 0x1234 gives 0x12, then 0x34.
    core.image.FileChecksum[0] = static_cast<std::uint8_t>(sum >> 8);
    core.image.FileChecksum[1] = static_cast<std::uint8_t>(sum & 0xff);
    testing::RecordingPanel panel;
    panel.SetProtectionFromHexChecked(false);
    panel.SetCheckedProtectionLevel(2);  // not all zeros, so that the floor's protection bytes are seen
    Traffic quorvel;
    // Sent chunks stay separate to preserve the write boundaries; for received data only the total
    // is needed.
    core.link.SetTraceSink([&](SerialLink::Direction direction, const std::uint8_t* bytes, std::size_t count) {
      if (direction == SerialLink::Direction::Sent)
        quorvel.writes.emplace_back(bytes, bytes + count);
      else
        quorvel.received += count;
    });
    ASSERT_EQ(core.link.Open(server.DevicePath(), kBaud), 0);
    switch (c.command) {
      case Command::Program: ProgramCommand(core, panel, panel); break;
      case Command::Read: ReadCommand(core, panel, panel); break;
      case Command::Verify: VerifyCommand(core, panel, panel); break;
    }
    ASSERT_EQ(panel.Messages(), std::vector<std::string>{c.success});
    core.link.Close();
    const Bytes quorvelBytes = server.ReceivedBytes();
    server.ClearReceived();

    std::array<std::uint8_t, 64> protection{};
    // Level 2 was checked on the panel, so the script must carry that level's byte in all 64
    // places to match Quorvel's writes.
    protection.fill(kProtectionLevelBytes[2]);
    const ExchangeScript script = c.command == Command::Program ? ProgramScript(image, blocks, protection, true)
                                  : c.command == Command::Read  ? ReadScript(blocks)
                                                                : VerifyScript(blocks);
    EXPECT_EQ(WritesOf(script), quorvel.writes);

    FloorClient floor(server.DevicePath(), kBaud);
    ASSERT_TRUE(floor.Run(script));
    EXPECT_EQ(server.ReceivedBytes(), quorvelBytes);
    EXPECT_EQ(floor.BytesSent(), quorvelBytes.size());
    EXPECT_EQ(floor.BytesReceived(), quorvel.received);
    EXPECT_EQ(WireBytes(script), quorvelBytes.size() + quorvel.received);
    EXPECT_EQ(server.Flash(), image) << "the floor's Program writes the same chip";
  }
}

TEST(FloorClient, AReplyThatDoesNotComeEndsTheRunAsAFailure) {
  sim::SimServer server({.chip = sim::Chip::CY8C22213, .faults = {{'X', 3, sim::FaultKind::NoReply, 1}}});
  FloorClient floor(server.DevicePath(), kBaud);
  EXPECT_FALSE(floor.Run(ReadScript(32)));
  // It stopped at the silent block: identify and blocks 0 to 3 were asked for, no more.
  EXPECT_EQ(server.ReceivedCommands().size(), 5u);
}

}  // namespace
}  // namespace quorvel::bench
