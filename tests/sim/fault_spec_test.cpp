/*
 * Tests the parser of fault texts, written KIND[:LENGTH]@COMMAND[/BLOCK][#OCCURRENCE]. The
 * parameterised test compares each field of the Fault that ParseFault returns with a SpecCase, and
 * the plain test checks that a malformed text throws std::invalid_argument with a message that
 * helps to correct it.
 */
#include "fault_spec.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quorvel::sim {
namespace {

struct SpecCase {
  const char* text;
  char command;
  std::optional<int> block;
  FaultKind kind;
  int occurrence;
  // Stays 0 for the kinds that take no length.
  int replyLength = 0;
};
// GoogleTest finds this by argument lookup and shows the fault text for a case; otherwise it would
// dump the struct's raw bytes.
void PrintTo(const SpecCase& c, std::ostream* os) { *os << c.text; }

class FaultSpecTest : public ::testing::TestWithParam<SpecCase> {};

TEST_P(FaultSpecTest, Parses) {
  const SpecCase& c = GetParam();
  const Fault fault = ParseFault(c.text);
  EXPECT_EQ(fault.command, c.command);
  EXPECT_EQ(fault.block, c.block);
  EXPECT_EQ(fault.kind, c.kind);
  EXPECT_EQ(fault.occurrence, c.occurrence);
  EXPECT_EQ(fault.replyLength, c.replyLength);
}

// A command is given by name or by its own character, so "checksum" and "W" both mean 'W'. The
// occurrence is 1 when left out, and an explicit #0 is kept as 0. "short-reply:10@read/31#2" gives
// command 'X', block 31, occurrence 2 and length 10.
INSTANTIATE_TEST_SUITE_P(
    Texts, FaultSpecTest,
    ::testing::Values(SpecCase{"no-reply@identify", 'c', {}, FaultKind::NoReply, 1},
                      SpecCase{"wrong-reply@read/5", 'X', 5, FaultKind::WrongReply, 1},
                      SpecCase{"late-reply@write/0#2", 'x', 0, FaultKind::LateReply, 2},
                      SpecCase{"garbage@reset#0", 'K', {}, FaultKind::Garbage, 0},
                      SpecCase{"disconnect@erase", 'z', {}, FaultKind::Disconnect, 1},
                      SpecCase{"no-reply@W", 'W', {}, FaultKind::NoReply, 1},
                      SpecCase{"no-reply@device-type", 'i', {}, FaultKind::NoReply, 1},
                      SpecCase{"wrong-reply@firmware-start", kFirmwareStartCommand, {},
                               FaultKind::WrongReply, 1},
                      SpecCase{"late-reply@firmware-line#3", kFirmwareLineCommand, {},
                               FaultKind::LateReply, 3},
                      SpecCase{"no-reply@:", kFirmwareLineCommand, {}, FaultKind::NoReply, 1},
                      SpecCase{"short-reply:10@read/31#2", 'X', 31, FaultKind::ShortReply, 2, 10},
                      SpecCase{"short-reply:1@checksum", 'W', {}, FaultKind::ShortReply, 1, 1}));

TEST(FaultSpec, BadTextsSayWhatIsWrong) {
  struct Row {
    const char* text;
    const char* mentions;
  };
  // A separator with nothing after it is an error, not a default: "read/" and "read/3#" are
  // refused. A length is required for short-reply and refused for no-reply.
  for (const Row& row : {Row{"no-reply", "KIND@COMMAND"}, Row{"silent@reset", "unknown kind"},
                         Row{"no-reply@format", "unknown command"}, Row{"no-reply@", "unknown command"},
                         Row{"no-reply@read/x", "block"}, Row{"no-reply@read/-1", "block"},
                         Row{"no-reply@read/", "block"}, Row{"no-reply@read#two", "occurrence"},
                         Row{"no-reply@read/3#", "occurrence"},
                         Row{"short-reply@read", "needs its length"},
                         Row{"short-reply:@read", "length"}, Row{"short-reply:x@read", "length"},
                         Row{"no-reply:3@read", "only short-reply"}}) {
    SCOPED_TRACE(row.text);
    try {
      ParseFault(row.text);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(row.mentions), std::string::npos) << e.what();
      // The message also quotes the whole text, so the reader can tell which fault was meant.
      EXPECT_NE(std::string(e.what()).find(row.text), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace quorvel::sim
