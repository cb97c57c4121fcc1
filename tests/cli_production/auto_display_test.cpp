#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "auto_display.h"

namespace quorvel::cli {
namespace {

using production::UnitPhase;
using production::UnitView;

UnitView View(const std::string& port, UnitPhase phase) {
  UnitView view;
  view.port = port;
  view.phase = phase;
  return view;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The board redraws in place: each drawing climbs back exactly as many lines as it has units,
// which only holds while no line wraps, so none may reach the terminal's last column.
TEST(AutoBoard, RedrawsInPlaceWithEveryLineInsideTheTerminal) {
  std::ostringstream out;
  AutoDisplay board(out, AutoDisplay::Style::Board, {"COM1", "COM2"}, "Programming x.hex", 60);
  UnitView passed = View("COM1", UnitPhase::Passed);
  passed.serial = 1002;
  passed.expectedChecksum = 0x1a3c;
  passed.message = "Program succesfull";
  passed.passed = 1;
  board.OnUnitChanged(0, passed);
  UnitView writing = View("COM2", UnitPhase::Programming);
  writing.step = "Operation: Write";
  writing.chip = "CY8C27243";
  writing.position = 128;
  writing.max = 256;
  board.OnUnitChanged(1, writing);

  const std::string text = out.str();
  EXPECT_EQ(text.rfind("Programming x.hex\n", 0), 0u);
  // Two drawings after the heading; the second starts by climbing two lines.
  EXPECT_NE(text.find("\x1b[2F"), std::string::npos);
  for (const std::string& line : Lines(text)) {
    std::string shown = line;
    for (const char* escape : {"\x1b[2F", "\x1b[K"})
      for (std::size_t at; (at = shown.find(escape)) != std::string::npos;) shown.erase(at, std::string(escape).size());
    EXPECT_LT(shown.size(), 60u) << shown;
  }
  const auto last = Lines(text.substr(text.rfind("\x1b[2F")));
  ASSERT_EQ(last.size(), 2u);
  EXPECT_NE(last[0].find("PASS"), std::string::npos) << last[0];
  EXPECT_NE(last[0].find("#1002"), std::string::npos) << last[0];
  EXPECT_NE(last[1].find("Write"), std::string::npos) << last[1];
}

// Off a terminal: a line when a unit's state changes (and once its chip is numbered), never
// one per block.
TEST(AutoLines, ALinePerChangeOfStateNotPerBlock) {
  std::ostringstream out;
  AutoDisplay lines(out, AutoDisplay::Style::Lines, {"COM1"}, "Programming x.hex");
  lines.OnUnitChanged(0, View("COM1", UnitPhase::Waiting));
  UnitView programming = View("COM1", UnitPhase::Programming);
  lines.OnUnitChanged(0, programming);
  programming.serial = 7;
  lines.OnUnitChanged(0, programming);
  programming.step = "Operation: Write";
  for (int block = 0; block < 256; ++block) {
    programming.position = block;
    programming.max = 256;
    lines.OnUnitChanged(0, programming);
  }
  UnitView failed = View("COM1", UnitPhase::Failed);
  failed.serial = 7;
  failed.message = "Could not write";
  lines.OnUnitChanged(0, failed);

  const auto printed = Lines(out.str());
  ASSERT_EQ(printed.size(), 5u) << out.str();
  EXPECT_NE(printed[1].find("waiting"), std::string::npos);
  EXPECT_NE(printed[3].find("#7"), std::string::npos);
  EXPECT_NE(printed[4].find("FAIL"), std::string::npos);
  EXPECT_NE(printed[4].find("Could not write"), std::string::npos);
}

}  // namespace
}  // namespace quorvel::cli
