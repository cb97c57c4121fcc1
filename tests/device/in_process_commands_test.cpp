// The commands' logic on every chip and protection level, with the simulated unit in process:
// fast, because these cases are about what the commands do with the chip, not about the
// wire (the wire is tested through the serial port in device_commands_test).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core_state.h"
#include "device/device_commands.h"
#include "model_transport.h"
#include "recording_panel.h"
#include "sim_bench.h"
#include "unit_model.h"

namespace quorvel {
namespace {

using sim::Chip;
using testing::RecordingPanel;

struct InProcessUnit {
  explicit InProcessUnit(Chip chip) : unit(testing::Options(chip)) {
    core.link.UseTransport(std::make_unique<sim::ModelTransport>(unit));
    EXPECT_EQ(core.link.Open("in process", 115200), 0);
  }
  sim::UnitModel unit;
  CoreState core;
  RecordingPanel panel;
};

std::uint16_t Sum(const std::vector<std::uint8_t>& bytes) {
  unsigned sum = 0;
  for (const auto b : bytes) sum += b;
  return static_cast<std::uint16_t>(sum);
}

TEST(InProcessCommands, ProgramThenReadOnEveryChipAndProtectionLevel) {
  // The level byte of each radio button, and whether it still lets a block be read back.
  const struct {
    int level;
    std::uint8_t byte;
    bool readable;
  } levels[] = {{0, 0x00, true}, {1, 0x55, false}, {2, 0xAA, false}, {3, 0xFF, false}};
  for (const Chip chip : {Chip::CY8C22213, Chip::CY8C24223, Chip::CY8C26233, Chip::CY8C27243}) {
    const int blocks = sim::BlockCount(chip);
    const auto image = testing::PatternFlash(blocks, static_cast<std::uint8_t>(blocks));
    for (const auto& level : levels) {
      SCOPED_TRACE(sim::ChipName(chip) + " level " + std::to_string(level.level));
      InProcessUnit bench(chip);
      bench.panel.SetAutoVerifyChecked(true);
      bench.panel.SetCheckedProtectionLevel(level.level);
      std::copy(image.begin(), image.end(), bench.core.image.FlashImage.begin());
      const std::uint16_t sum = Sum(image);
      bench.core.image.FileChecksum[0] = static_cast<std::uint8_t>(sum >> 8);
      bench.core.image.FileChecksum[1] = static_cast<std::uint8_t>(sum & 0xFF);

      ProgramCommand(bench.core, bench.panel, bench.panel);
      EXPECT_EQ(bench.panel.Messages(),
                std::vector<std::string>{"Program succesfull / Program"});
      EXPECT_EQ(bench.unit.Flash(), image);
      EXPECT_TRUE(std::all_of(bench.unit.Protection().begin(), bench.unit.Protection().end(),
                              [&](std::uint8_t b) { return b == level.byte; }));

      // Read back into an image that holds something else: a protected chip reads as zeros.
      bench.panel.Clear();
      std::fill(bench.core.image.FlashImage.begin(), bench.core.image.FlashImage.end(), 0xEE);
      ReadCommand(bench.core, bench.panel, bench.panel);
      EXPECT_EQ(bench.panel.Messages(), std::vector<std::string>{"Read succesfull / Read"});
      const std::vector<std::uint8_t> read(bench.core.image.FlashImage.begin(),
                                           bench.core.image.FlashImage.begin() + blocks * 64);
      EXPECT_EQ(read, level.readable ? image : std::vector<std::uint8_t>(image.size(), 0));
      EXPECT_TRUE(std::all_of(bench.core.image.FlashImage.begin() + blocks * 64,
                              bench.core.image.FlashImage.end(),
                              [](std::uint8_t b) { return b == 0xEE; }));
    }
  }
}

}  // namespace
}  // namespace quorvel
