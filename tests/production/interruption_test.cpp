/*
 * Checks the text that says where a stopped run ended, by having a link refuse an exchange and
 * passing that same link to InterruptedText.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "interruption.h"
#include "link/serial_link.h"

namespace quorvel::production {
namespace {

// Where a stopped run ended names the refused exchange as the exchange summary does, for every
// command the link sends.
TEST(InterruptedTextTest, NamesTheRefusedExchangeAsTheCommandTableDoes) {
  struct Case {
    std::uint8_t command;
    int block;
    int blocks;
    std::string text;
  };
  // Blocks count from 0 in the call and from 1 in the text, so 37 of 256 reads as 38. A block of
  // -1 or a total of 0 leaves the numbers out.
  const Case cases[] = {
      {'x', 37, 256, "Interrupted before write block 38 of 256"},
      {'X', 0, 128, "Interrupted before read block 1 of 128"},
      {'X', 4, 0, "Interrupted before the read block command"},  // no chip identified
      {'z', -1, 256, "Interrupted before the erase command"},
      {'c', -1, 0, "Interrupted before the identify command"},
      {'O', -1, 0, "Interrupted before the set serial speed command"},
      {'i', -1, 0, "Interrupted before the device-type query command"},
      {'v', -1, 0, "Interrupted before the hardware-version query command"},
  };
  for (const Case& c : cases) {
    SerialLink link;
    // Already set when BeginExchange is called, so the exchange is refused.
    const std::atomic<bool> stop{true};
    link.StopWhen(&stop);
    EXPECT_FALSE(link.BeginExchange(c.command, c.block));
    EXPECT_EQ(InterruptedText(link, c.blocks), c.text) << c.command;
  }
}

// This link was never asked for an exchange, so there is no command to name.
TEST(InterruptedTextTest, AStopBetweenExchangesEndsBeforeTheNextCommand) {
  const SerialLink link;
  EXPECT_EQ(InterruptedText(link, 256), "Interrupted before the next command");
}

}  // namespace
}  // namespace quorvel::production
