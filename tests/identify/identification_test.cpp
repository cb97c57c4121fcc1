/*
 * Checks the device table lookups and the identify and reset commands by comparing the exact
 * sequence of panel calls and the exact commands the unit received. Identify sends 'c' '3', adds
 * the two reply bytes into ChipId, selects the matching device item and then sends the reset 'K';
 * a failure in either exchange ends in a message, and the timer is stopped first and restarted
 * last. Most tests talk to a simulated unit with faults injected per command, while the last ones
 * script the replies byte by byte. Panel events and received commands accumulate, so loops clear
 * both before each case.
 */
#include "device/identification.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/device_table.h"
#include "link/exchanges.h"
#include "pty_peer.h"
#include "recording_panel.h"
#include "sim_server.h"

namespace quorvel {
namespace {

using Kind = testing::RecordingPanel::Kind;
using Bytes = std::vector<std::uint8_t>;

// Leaves the other fields at their defaults. Such a fault spoils one reply and is then used up,
// which AFailedResetDoesNotSpoilTheNextIdentify depends on.
sim::Fault FaultAt(char command, sim::FaultKind kind) {
  sim::Fault fault;
  fault.command = command;
  fault.kind = kind;
  return fault;
}

// The panel calls as one line each, so a whole command's sequence reads as a list.
std::vector<std::string> Calls(const testing::RecordingPanel& panel) {
  std::vector<std::string> calls;
  for (const auto& e : panel.Events()) {
    switch (e.kind) {
      case Kind::Message: calls.push_back("message " + e.text + " / " + e.caption); break;
      case Kind::SelectDevice: calls.push_back("select " + std::to_string(e.value)); break;
      case Kind::TimerStopped: calls.push_back("timer stop"); break;
      case Kind::TimerStarted: calls.push_back("timer start"); break;
      // Other kinds of event still get a line, so an unexpected panel call breaks the comparison
      // instead of passing unseen.
      default: calls.push_back("other"); break;
    }
  }
  return calls;
}

std::vector<Bytes> Commands(const sim::SimServer& server) {
  return server.ReceivedCommands();
}

TEST(DeviceTable, ChipIdsSelectTheirEntryAndEverythingElseTheLargest) {
  const std::pair<int, int> cases[] = {{16, 0}, {19, 1}, {2, 2},  {10, 3},
                                       {0, 3},  {5, 3},  {510, 3}, {-1, 3}};
  for (const auto& [chipId, index] : cases) {
    EXPECT_EQ(DeviceIndexForChipId(chipId), index) << chipId;
    const bool known = chipId == 16 || chipId == 19 || chipId == 2 || chipId == 10;
    // Index 3 is ambiguous: id 10 really is the largest chip, while 0, 5, 510 and -1 only fall
    // back to it. This second lookup tells them apart by returning nothing for the fallback.
    EXPECT_EQ(KnownDeviceIndexForChipId(chipId), known ? std::optional<int>(index) : std::nullopt) << chipId;
  }
}

TEST(DeviceTable, ItemsHaveTheirBlockCountsAndTheEmptyItemHasNone) {
  const std::pair<const char*, int> entries[] = {
      {"CY8C22213", 32}, {"CY8C24223", 64}, {"CY8C26233", 128}, {"CY8C27243", 256}};
  // An index is a position in the device list, so the order of `entries` is part of what is
  // checked, and looking up each name must lead back to the same index.
  for (int i = 0; i < 4; ++i) {
    const auto entry = DeviceForIndex(i);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->name, entries[i].first);
    EXPECT_EQ(entry->blocks, entries[i].second);
    EXPECT_EQ(DeviceIndexForName(entries[i].first), i);
  }
  EXPECT_FALSE(DeviceForIndex(4).has_value());  // the fifth, empty item
  EXPECT_FALSE(DeviceForIndex(LiveSettings::kNoSelection).has_value());
  EXPECT_FALSE(DeviceIndexForName("").has_value());
  // Names are matched with their case.
  EXPECT_FALSE(DeviceIndexForName("cy8c27243").has_value());
}

class IdentificationTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test goes on with a closed link.
  void SetUp() override { ASSERT_EQ(core_.link.Open(server_.DevicePath(), 57600), 0); }

  // Declared before core_, and so destroyed after it: the unit's end outlives the link that is
  // open on it.
  sim::SimServer server_;
  CoreState core_;
  testing::RecordingPanel panel_;
};

TEST_F(IdentificationTest, IdentifySelectsEachChipSilently) {
  const std::pair<sim::Chip, int> chips[] = {{sim::Chip::CY8C22213, 0},
                                             {sim::Chip::CY8C24223, 1},
                                             {sim::Chip::CY8C26233, 2},
                                             {sim::Chip::CY8C27243, 3}};
  // The same core_ serves the four chips in turn, so a ChipId kept from the previous chip would
  // show up as a wrong selection.
  for (const auto& [chip, index] : chips) {
    SCOPED_TRACE(sim::ChipName(chip));
    server_.SetChip(chip);
    server_.ClearReceived();
    panel_.Clear();
    core_.device.LinkFailed = 1;  // left by an earlier command; Identify starts afresh
    IdentifyCommand(core_, panel_, panel_);
    EXPECT_EQ(Calls(panel_),
              (std::vector<std::string>{"timer stop", "select " + std::to_string(index),
                                        "timer start"}));
    EXPECT_EQ(core_.device.ChipId, sim::ChipIdOf(chip));
    EXPECT_EQ(core_.device.LinkFailed, 0);
    EXPECT_EQ(Commands(server_), (std::vector<Bytes>{{'c', '3'}, {'K'}}));
  }
}

TEST_F(IdentificationTest, IdentifyMessageTable) {
  struct Case {
    const char* name;
    std::optional<sim::Chip> chip;
    std::vector<sim::Fault> faults;
    std::vector<std::string> calls;
  };
  // Where the calls differ tells which step failed. An unanswered identify gives no chip to
  // select, so no "select" line appears. A failed reset comes after a good identify, so the
  // selection is already made when the message is shown. An empty socket does answer, which is why
  // it selects the last item and gets a message of its own.
  const Case cases[] = {
      {"no chip in the socket", sim::Chip::None, {},
       {"timer stop", "select 3", "message Could not identify chip / Error!", "timer start"}},
      {"identify unanswered", std::nullopt, {FaultAt('c', sim::FaultKind::NoReply)},
       {"timer stop", "message Error communication / Error!", "timer start"}},
      {"reset unanswered", std::nullopt, {FaultAt('K', sim::FaultKind::NoReply)},
       {"timer stop", "select 3", "message Error communication / Error!", "timer start"}},
      {"reset refused", std::nullopt, {FaultAt('K', sim::FaultKind::WrongReply)},
       {"timer stop", "select 3", "message Error communication / Error!", "timer start"}},
      {"reset garbled", std::nullopt, {FaultAt('K', sim::FaultKind::Garbage)},
       {"timer stop", "select 3", "message Error communication / Error!", "timer start"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases without a chip of their own use the largest one, hence the "select 3" in the reset
    // rows.
    server_.SetChip(c.chip.value_or(sim::Chip::CY8C27243));
    server_.SetFaults(c.faults);
    server_.ClearReceived();
    panel_.Clear();
    core_.device.OpStatus = kOpVerifyFailed;
    IdentifyCommand(core_, panel_, panel_);
    EXPECT_EQ(Calls(panel_), c.calls);
    EXPECT_EQ(core_.device.OpStatus, kOpVerifyFailed);  // Identify leaves it alone
    // The reset goes out on every path, answered identify or not.
    EXPECT_EQ(Commands(server_), (std::vector<Bytes>{{'c', '3'}, {'K'}}));
  }
}

// A reply whose sum names no chip (5 here; a wrong speed gives such) is the largest chip to the
// desktop program, as its device list has it. Where unknown chips are refused, the chip is
// asked for once more (a late byte of an earlier exchange spoils only one reply), and a second
// such reply is refused with the bytes heard.
TEST_F(IdentificationTest, AReplyThatNamesNoChipIsTheLargestOrAskedAgainThenRefused) {
  const std::string refused =
      "message Could not identify chip: the unit answered 0x02 0x03, which names no chip Quorvel programs; "
      "check the speed (--baud) / Error!";
  const struct {
    const char* name;
    UnknownChips policy;
    int wrongReplies;  // 0: every reply
    std::vector<std::string> calls;
    // 0 also marks the refused row for the checks at the end of the loop.
    int chipId;
    std::vector<Bytes> commands;
  } cases[] = {
      {"taken as the largest", UnknownChips::TakeAsLargest, 1, {"timer stop", "select 3", "timer start"}, 5,
       {{'c', '3'}, {'K'}}},
      {"asked again", UnknownChips::Refuse, 1, {"timer stop", "select 0", "timer start"}, 16,
       {{'c', '3'}, {'c', '3'}, {'K'}}},
      {"refused", UnknownChips::Refuse, 0, {"timer stop", "select 3", refused, "timer start"}, 0,
       {{'c', '3'}, {'c', '3'}, {'K'}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.SetChip(sim::Chip::CY8C22213);
    // The wrong reply is 0x02 0x03, whose sum 5 is no chip's id. With a count of 1 the second
    // question gets the true answer, 16, which is item 0; with 0 the second reply is wrong too and
    // the chip is refused.
    server_.SetFaults({{'c', std::nullopt, sim::FaultKind::WrongReply, c.wrongReplies}});
    server_.ClearReceived();
    // The setting stays in core_ after the loop, so the final identify below also runs with
    // unknown chips refused.
    core_.unknownChips = c.policy;
    panel_.Clear();
    IdentifyCommand(core_, panel_, panel_);
    EXPECT_EQ(Calls(panel_), c.calls);
    EXPECT_EQ(core_.device.ChipId, c.chipId);
    EXPECT_EQ(Commands(server_), c.commands);
    if (c.chipId == 0) {
      EXPECT_EQ(core_.device.RefusedReply, (std::array<std::uint8_t, 2>{0x02, 0x03}));
      EXPECT_EQ(panel_.EventsOf(Kind::Message).at(0).outcome, OutcomeKind::Chip);  // the chip's failure, status 1
    } else {
      EXPECT_FALSE(core_.device.RefusedReply);
    }
  }
  // A refused reply is not left behind for the next command, which identifies afresh.
  server_.SetFaults({});
  // The faults had to be cleared first, because the last row's fault spoils every reply and does
  // not wear off. The chip is still the CY8C22213, so item 0 is expected.
  panel_.Clear();
  IdentifyCommand(core_, panel_, panel_);
  EXPECT_EQ(Calls(panel_), (std::vector<std::string>{"timer stop", "select 0", "timer start"}));
  EXPECT_FALSE(core_.device.RefusedReply);
}

TEST_F(IdentificationTest, AnUnansweredIdentifyIdentifiesNothingWhateverTheLastReplyWas) {
  // A checksum whose two bytes add up to something: 16384 bytes of 0x01 give 0x40 0x00.
  server_.SetFlash(std::vector<std::uint8_t>(256 * 64, 0x01));
  const auto checksum = Checksum(core_.link);
  ASSERT_TRUE(checksum.has_value());
  // Guards the test itself: if the earlier reply added up to 0, a ChipId wrongly built from
  // leftover bytes would look the same as the expected 0.
  ASSERT_NE((*checksum)[0] + (*checksum)[1], 0);
  server_.SetFaults({FaultAt('c', sim::FaultKind::NoReply)});
  IdentifyChip(core_);
  EXPECT_EQ(core_.device.LinkFailed, 1);
  EXPECT_EQ(core_.device.ChipId, 0);
  SelectDeviceFromChipId(core_, panel_);
  // LinkFailed is what holds the selection back, not the zero ChipId: the refused case above also
  // ends with ChipId 0 and still selects item 3.
  EXPECT_TRUE(panel_.EventsOf(Kind::SelectDevice).empty());
}

TEST_F(IdentificationTest, ResetTargetSetsButNeverClearsLinkFailed) {
  // Identify resets the target even after an unanswered 'c'. If a good reset cleared the flag,
  // that earlier failure would be lost and no message shown.
  core_.device.LinkFailed = 1;
  ResetTarget(core_);
  EXPECT_EQ(core_.device.LinkFailed, 1);

  core_.device.LinkFailed = 0;
  ResetTarget(core_);
  EXPECT_EQ(core_.device.LinkFailed, 0);

  server_.SetFaults({FaultAt('K', sim::FaultKind::WrongReply)});
  ResetTarget(core_);
  EXPECT_EQ(core_.device.LinkFailed, 1);
}

TEST_F(IdentificationTest, ResetCommandMessageTable) {
  struct Case {
    const char* name;
    std::vector<sim::Fault> faults;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"answered", {}, {"timer stop", "timer start"}},
      {"unanswered", {FaultAt('K', sim::FaultKind::NoReply)},
       {"timer stop", "message Error communication / Error!", "timer start"}},
      {"refused", {FaultAt('K', sim::FaultKind::WrongReply)},
       {"timer stop", "message Error communication / Error!", "timer start"}},
      {"late", {FaultAt('K', sim::FaultKind::LateReply)},
       {"timer stop", "message Error communication / Error!", "timer start"}},
  };
  for (const Case& c : cases) {
    // Running each case with the flag both clear and set shows that the message depends on this
    // reset alone: an old failure causes none when the reset is answered, and a clear flag does
    // not hide a new failure.
    for (std::uint8_t linkFailed : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + (linkFailed ? ", LinkFailed set" : ""));
      // Set again for each pass, since the fault of the previous pass has been used up.
      server_.SetFaults(c.faults);
      server_.ClearReceived();
      panel_.Clear();
      core_.device.LinkFailed = linkFailed;
      // Values that a reset has no reason to produce, so that any write to these fields is noticed
      // below.
      core_.device.ChipId = 19;
      core_.device.OpStatus = kOpSecureRefused;
      ResetCommand(core_, panel_);
      EXPECT_EQ(Calls(panel_), c.calls);
      // Reset touches none of the identification state.
      EXPECT_EQ(core_.device.LinkFailed, linkFailed);
      EXPECT_EQ(core_.device.ChipId, 19);
      EXPECT_EQ(core_.device.OpStatus, kOpSecureRefused);
      EXPECT_EQ(Commands(server_), std::vector<Bytes>{{'K'}});
      // A late "o" must be out before the next case sends.
      if (!c.faults.empty() && c.faults.front().kind == sim::FaultKind::LateReply)
        std::this_thread::sleep_for(sim::kLateReplyDelay);
    }
  }
}

TEST_F(IdentificationTest, AFailedResetDoesNotSpoilTheNextIdentify) {
  server_.SetFaults({FaultAt('K', sim::FaultKind::NoReply)});
  ResetCommand(core_, panel_);
  panel_.Clear();
  // The faults are not cleared in between: the single missing reply was spent on the reset above,
  // so this command's own 'K' is answered and no message appears.
  IdentifyCommand(core_, panel_, panel_);
  EXPECT_EQ(Calls(panel_), (std::vector<std::string>{"timer stop", "select 3", "timer start"}));
  EXPECT_EQ(core_.device.LinkFailed, 0);
}

TEST(IdentifyWithoutAPort, ReportsNoAnswer) {
  CoreState core;
  testing::RecordingPanel panel;
  // The failed open is deliberate. The commands are still called on the closed link and must
  // report it in the same words as a silent unit, without selecting a device.
  EXPECT_NE(core.link.Open("/nonexistent/tty", 57600), 0);
  IdentifyCommand(core, panel, panel);
  EXPECT_EQ(Calls(panel), (std::vector<std::string>{"timer stop",
                                                    "message Error communication / Error!",
                                                    "timer start"}));
  panel.Clear();
  ResetCommand(core, panel);
  EXPECT_EQ(panel.Messages(), std::vector<std::string>{"Error communication / Error!"});
}

// Answers the simulator never gives: only the sum of the two bytes counts.
TEST(IdentifyReplies, OnlyTheSumOfTheTwoBytesCounts) {
  struct Case {
    Bytes reply;
    int chipId;
    int index;
  };
  // 0x00 + 0x10 and 0x08 + 0x08 both make 16 and so the same chip. 0xFF + 0xFF makes 510, which
  // needs more than eight bits; cut to a byte it would be 254. 5 and 510 are accepted as the
  // largest chip because a fresh CoreState does not refuse unknown chips.
  const Case cases[] = {{{0x00, 0x10}, 16, 0}, {{0x08, 0x08}, 16, 0}, {{0x13, 0x00}, 19, 1},
                        {{0x01, 0x01}, 2, 2},  {{0x00, 0x05}, 5, 3},  {{0xFF, 0xFF}, 510, 3}};
  for (const Case& c : cases) {
    testing::ScriptedUnit unit({{{'c', '3'}, c.reply}, {{'K'}, {'o'}}});
    CoreState core;
    testing::RecordingPanel panel;
    ASSERT_EQ(core.link.Open(unit.SlavePath(), 57600), 0);
    IdentifyCommand(core, panel, panel);
    EXPECT_EQ(core.device.ChipId, c.chipId);
    // A ChipId outside the table picks the largest chip without a word.
    EXPECT_EQ(Calls(panel), (std::vector<std::string>{
                                "timer stop", "select " + std::to_string(c.index), "timer start"}));
  }
}

// A one-byte answer is no answer: the second byte the previous reply left behind is never
// taken to complete it.
TEST(IdentifyReplies, AOneByteAnswerIsNoAnswer) {
  // The bytes are chosen so that a mix-up would go unnoticed by the user: the lone 0x05 completed
  // with the old 0x0B makes 16, a known id, and the wrong chip would be selected without a
  // message. The script still ends with 'K', since the reset is sent after a failed identify too.
  testing::ScriptedUnit unit({{{'c', '3'}, {0x03, 0x0B}}, {{'c', '3'}, {0x05}}, {{'K'}, {'o'}}});
  CoreState core;
  testing::RecordingPanel panel;
  ASSERT_EQ(core.link.Open(unit.SlavePath(), 57600), 0);
  IdentifyChip(core);
  // 0x03 + 0x0B = 14. IdentifyChip stores the sum even though no chip has that id; choosing a
  // device for it is a separate step.
  EXPECT_EQ(core.device.ChipId, 0x0E);
  IdentifyCommand(core, panel, panel);
  EXPECT_EQ(core.device.LinkFailed, 1);
  EXPECT_EQ(core.device.ChipId, 0);
  EXPECT_EQ(Calls(panel), (std::vector<std::string>{"timer stop",
                                                    "message Error communication / Error!",
                                                    "timer start"}));
}

}  // namespace
}  // namespace quorvel
