// The progress display of the chip commands, fed the calls a block loop makes.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "common/system_texts.h"
#include "common/device_state.h"
#include "progress_display.h"
#include "terminal_display.h"

namespace quorvel::cli {
namespace {

using Style = ProgressDisplay::Style;

// Messages, errors and progress on one stream, so their order shows.
struct Display {
  // Members are initialised in declaration order, not in the order listed here: the streams and
  // the device must stay declared above the two displays that are given them.
  explicit Display(Style style) : terminal(out, screen), progress(terminal, device, screen, style) {}

  // A block loop of `max` blocks that stops after block `last` (its outcome set by `fail`).
  void Loop(int max, int last, void (*fail)(DeviceState&) = nullptr) {
    progress.SetProgressMax(max);
    // Position b is sent as block b begins, so it stands for b blocks done: with 4 blocks the last
    // position sent is 3, never 4.
    for (int b = 0; b <= last; ++b) progress.SetProgressPosition(b);
    // The outcome must be in the device before the closing 0, since that call settles the final
    // count: after position 3 of 4 it gives 4/4 on success but 3/4 when the link failed.
    if (fail) fail(device);
    progress.SetProgressPosition(0);
  }

  std::ostringstream out;
  std::ostringstream screen;
  DeviceState device;
  TerminalDisplay terminal;
  ProgressDisplay progress;
};

// `filled` must lie in 0 to 30, or a negative count would turn into a huge string length. The
// closing escape sequence clears the rest of the terminal line.
std::string Bar(int filled) { return "[" + std::string(filled, '#') + std::string(30 - filled, '-') + "]\033[K"; }

bool EndsWith(const std::string& text, const std::string& end) {
  // The size test comes first because the unsigned subtraction would wrap for a text shorter than
  // `end`.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(ProgressDisplay, BarDrawsTheStepAndBlocksDoneOnOneLine) {
  Display d(Style::Bar);
  d.progress.SetStatusText("Operation: Write");
  d.Loop(4, 3);
  const std::string screen = d.screen.str();
  EXPECT_EQ(screen.rfind("Operation: Write\rOperation: Write  0/4 " + Bar(0), 0), 0u) << screen;
  EXPECT_TRUE(EndsWith(screen, "\rOperation: Write  4/4 " + Bar(30) + "\n")) << screen;
  EXPECT_EQ(d.out.str(), "");  // on a terminal the step is on the bar's line only
}

TEST(ProgressDisplay, BarStopsAtTheBlockThatFailed) {
  struct Case {
    int last;
    void (*fail)(DeviceState&);
    std::string end;
  };
  // Cells round down: 1 of 4 blocks is 7.5 of 30 cells and draws 7, 3 of 4 is 22.5 and draws 22.
  const Case cases[] = {
      {1, [](DeviceState& s) { s.OpStatus = kOpWriteRefused; }, "1/4 " + Bar(7) + "\n"},
      {3, [](DeviceState& s) { s.LinkFailed = 1; }, "3/4 " + Bar(22) + "\n"},
      {0, [](DeviceState& s) { s.LinkFailed = 1; }, "0/4 " + Bar(0) + "\n"},
  };
  for (const Case& c : cases) {
    Display d(Style::Bar);
    d.progress.SetStatusText("Operation: Write");
    d.Loop(4, c.last, c.fail);
    EXPECT_TRUE(EndsWith(d.screen.str(), c.end)) << d.screen.str();
  }
}

TEST(ProgressDisplay, AMessageStartsOnALineOfItsOwn) {
  Display d(Style::Bar);
  d.progress.SetStatusText("Operation: Checksum");
  d.progress.ShowMessage(texts::kChecksumError);
  d.progress.SetStatusText("Operation: Idle");
  // The last status text leaves its line open; this call adds the final newline expected below.
  d.progress.FinishLine();
  EXPECT_EQ(d.screen.str(), "Operation: Checksum\nChecksum error\nOperation: Idle\n");
  EXPECT_EQ(d.terminal.ExitCode(), 1);
}

TEST(ProgressDisplay, LinesKeepTheStatusTextsAndSayHowFarEachLoopGot) {
  Display d(Style::Lines);
  d.progress.SetStatusText("Operation: Write");
  d.Loop(256, 255);
  d.progress.SetStatusText("Operation: Verify");
  // Block 9 fails after blocks 0 to 8 passed, hence 9/256.
  d.Loop(256, 9, [](DeviceState& s) { s.OpStatus = kOpVerifyFailed; });
  d.progress.ShowMessage(texts::kVerifyFail);
  EXPECT_EQ(d.out.str(), "");  // results only
  EXPECT_EQ(d.screen.str(), "Operation: Write\nOperation: Write 256/256\nOperation: Verify\n"
                            "Operation: Verify 9/256\nVerify fail\n");
}

TEST(ProgressDisplay, SilentShowsNoProgress) {
  Display d(Style::Silent);
  d.terminal.SetQuiet(true);
  d.progress.SetStatusText("Operation: Read");
  d.Loop(32, 31);
  d.progress.ShowMessage(texts::kReadSuccess);
  EXPECT_EQ(d.screen.str(), "");
  EXPECT_EQ(d.out.str(), "");
}

}  // namespace
}  // namespace quorvel::cli
