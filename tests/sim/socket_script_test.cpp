#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

#include "sim_server.h"
#include "socket_script.h"

namespace quorvel::sim {
namespace {

using namespace std::chrono_literals;

TEST(SocketScript, ChangesAreReadInOrderWithTheirTimes) {
  const auto script = ParseSocketScript("CY8C27243@0.5s,none@3s,cy8c24223@4000ms,none@4s");
  ASSERT_EQ(script.size(), 4u);
  EXPECT_EQ(script[0].chip, Chip::CY8C27243);
  EXPECT_EQ(script[0].at, 500ms);
  EXPECT_EQ(script[1].chip, Chip::None);
  EXPECT_EQ(script[1].at, 3000ms);
  EXPECT_EQ(script[2].chip, Chip::CY8C24223);
  EXPECT_EQ(script[2].at, 4000ms);
  EXPECT_EQ(script[3].at, 4000ms);
}

TEST(SocketScript, WhatIsNoScriptIsRefusedWithItsEntry) {
  for (const char* text : {"", "CY8C27243", "CY8C27243@", "CY8C27243@5", "CY9@1s", "none@-1s",
                           "none@1s,,none@2s", "none@2s,CY8C27243@1s", "none@1.5xs", "none@s"}) {
    EXPECT_THROW(ParseSocketScript(text), std::invalid_argument) << text;
  }
}

bool WaitFor(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// The unit's flash is as large as the chip in its socket, and empty without one. However
// late this thread looks, what it sees comes in the script's order, and the last chip is new.
TEST(SocketPlayer, PutsChipsInAndTakesThemOutInTurnEachOneFresh) {
  SimServer unit;  // a CY8C27243, programmed
  unit.SetFlash(std::vector<std::uint8_t>(16384, 0x5a));
  const std::vector<std::size_t> order = {16384, 2048, 0, 4096};
  const SocketPlayer player(unit, ParseSocketScript("CY8C22213@50ms,none@300ms,CY8C24223@600ms"));
  std::size_t seen = 0;  // index into `order` of the last size seen
  ASSERT_TRUE(WaitFor([&] {
    const std::size_t size = unit.Flash().size();
    const auto at = std::find(order.begin() + static_cast<std::ptrdiff_t>(seen), order.end(), size);
    EXPECT_NE(at, order.end()) << "a size out of order: " << size;
    if (at != order.end()) seen = static_cast<std::size_t>(at - order.begin());
    return seen == order.size() - 1;
  }));
  EXPECT_EQ(unit.Flash(), std::vector<std::uint8_t>(4096, 0)) << "the last chip is a new one";
}

TEST(SocketPlayer, EndsAtOnceWhenDestroyed) {
  SimServer unit;
  const auto start = std::chrono::steady_clock::now();
  { const SocketPlayer player(unit, ParseSocketScript("none@60s")); }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(unit.Flash().size(), 16384u) << "the change never came";
}

}  // namespace
}  // namespace quorvel::sim
