// The firmware upgrade's handshake and sender against a simulated unit: the exact bytes on the
// wire, the progress window's calls and the closing message, including the files that cannot
// be sent whole.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "firmware/firmware_upgrade.h"
#include "link/firmware_protocol.h"
#include "sim_bench.h"
#include "temp_dir.h"

namespace quorvel::testing {
namespace {

using sim::Fault;
using sim::FaultKind;
using Log = std::vector<std::string>;

const std::string kSuccess = "message Firmware Upgrade Succesfull / Firmware";
const std::string kFailed = "message Firmware Upgrade Failed / Error";

const std::string kAddress = ":020000040000fa";
const std::string kData = ":0400000001020304f2";
const std::string kEnd = ":00000001ff";

// Runs the whole upgrade as the menu handler and its sender thread do, one after the other.
void Upgrade(SimBench& bench, const std::string& path) {
  PrepareFirmwareUpgrade(bench.core, bench.panel);
  if (auto file = BeginFirmwareUpgrade(bench.core, bench.panel, path))
    FirmwareSendLoop(bench.core, bench.panel, *file);
}

std::string WriteFile(const TempDir& dir, const std::string& content) {
  const std::string path = dir.File("unit.frm");
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

std::string Bytes(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }
std::string Start() { return {FirmwareStart.begin(), FirmwareStart.end()}; }

// The panel log of a started upgrade whose sender set the bar `positions` times.
Log Streamed(int positions, const std::string& message) {
  Log log{"timer stop", "firmware shown", "firmware 0"};
  for (int i = 0; i < positions; ++i) log.push_back("firmware " + std::to_string(i));
  log.insert(log.end(), {"firmware closed", message, "timer start"});
  return log;
}
const Log kFailedStart{"timer stop", "firmware shown", kFailed, "firmware closed", "timer start"};

struct Case {
  std::string name;
  std::string file;
  std::vector<Fault> faults;
  std::string wire;  // after FirmwareStart
  Log panel;
};

std::vector<Case> Cases() {
  const std::string longLine = ":7d0000" + std::string(247, 'a');  // 254 bytes; 256 with CR LF
  const std::string tooLong = ":7d0000" + std::string(249, 'a');   // 256 bytes; 257 with LF
  const Fault atLine2{sim::kFirmwareLineCommand, std::nullopt, FaultKind::WrongReply, 2};
  const Fault silentLine2{sim::kFirmwareLineCommand, std::nullopt, FaultKind::NoReply, 2};
  return {
      {"CrLfLinesKeepTheirCr", kAddress + "\r\n" + kData + "\r\n" + kEnd + "\r\n", {},
       kAddress + "\r" + kData + "\r" + kEnd + "\r", Streamed(3, kSuccess)},
      {"LfLines", kAddress + "\n" + kData + "\n" + kEnd + "\n", {}, kAddress + kData + kEnd,
       Streamed(3, kSuccess)},
      {"FirstLineIsTheEndRecord", kEnd + "\r\n" + kData + "\r\n", {}, kEnd + "\r",
       Streamed(1, kSuccess)},
      {"AnEarlyEndRecordEndsTheUpgrade", kData + "\n" + kEnd + "\n" + kData + "\n" + kEnd + "\n",
       {}, kData + kEnd, Streamed(2, kSuccess)},
      {"ALineOf255BytesFits", longLine + "\r\n" + kEnd + "\r\n", {}, longLine + "\r" + kEnd + "\r",
       Streamed(2, kSuccess)},
      // The files that end badly: nothing partial goes out, and the user is told.
      {"NoEndRecord", kAddress + "\n" + kData + "\n", {}, kAddress + kData, Streamed(3, kFailed)},
      {"LastLineWithoutLf", kData + "\n" + kEnd, {}, kData, Streamed(2, kFailed)},
      {"EmptyFile", "", {}, "", Streamed(1, kFailed)},
      {"ALineOver255Bytes", kData + "\n" + tooLong + "\n" + kEnd + "\n", {}, kData,
       Streamed(2, kFailed)},
      // The unit's side.
      {"WrongPromptAtLine2", kAddress + "\n" + kData + "\n" + kEnd + "\n", {atLine2},
       kAddress + kData, Streamed(2, kFailed)},
      {"NoPromptAtLine2", kAddress + "\n" + kData + "\n" + kEnd + "\n", {silentLine2},
       kAddress + kData, Streamed(2, kFailed)},
      {"StartRefused", kEnd + "\n", {{sim::kFirmwareStartCommand, std::nullopt, FaultKind::WrongReply}},
       "", kFailedStart},
      {"StartUnanswered", kEnd + "\n", {{sim::kFirmwareStartCommand, std::nullopt, FaultKind::NoReply}},
       "", kFailedStart},
  };
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class FirmwareUpgrade : public ::testing::TestWithParam<Case> {};

INSTANTIATE_TEST_SUITE_P(Files, FirmwareUpgrade, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

TEST_P(FirmwareUpgrade, SendsWholeLinesAndReportsTheEnding) {
  const Case& c = GetParam();
  TempDir dir;
  SimBench bench(Options(sim::Chip::CY8C27243, c.faults));
  bench.core.device.LinkFailed = 1;  // cleared by the upgrade's start

  Upgrade(bench, WriteFile(dir, c.file));

  EXPECT_EQ(PanelLog(bench.panel), c.panel);
  const std::string wire = Start() + c.wire;
  EXPECT_EQ(Bytes(ReceivedOnceArrived(bench.server, wire.size())), wire);
}

TEST(FirmwareUpgradeStart, AFileThatCannotBeOpenedSendsNothing) {
  TempDir dir;
  SimBench bench;
  Upgrade(bench, dir.File("missing.frm"));
  EXPECT_EQ(PanelLog(bench.panel), kFailedStart);
  EXPECT_TRUE(bench.server.ReceivedBytes().empty());
}

// A FIFO would hold the sender until something writes to it, a device may never end.
TEST(FirmwareUpgradeStart, OnlyARegularFileIsSent) {
  TempDir dir;
  const std::string fifo = dir.File("upgrade.frm");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/zero"), dir.Path().string()}) {
    SCOPED_TRACE(path);
    SimBench bench;
    Upgrade(bench, path);
    EXPECT_EQ(PanelLog(bench.panel), kFailedStart);
    EXPECT_TRUE(bench.server.ReceivedBytes().empty());
  }
}

TEST(FirmwareUpgradeStart, ACancelledDialogSendsNothingAndRestartsTheTimer) {
  SimBench bench;
  bench.core.device.LinkFailed = 1;
  PrepareFirmwareUpgrade(bench.core, bench.panel);
  CancelFirmwareUpgrade(bench.panel);
  EXPECT_EQ(PanelLog(bench.panel), (Log{"timer stop", "timer start"}));
  EXPECT_EQ(bench.core.device.LinkFailed, 0);
  EXPECT_TRUE(bench.server.ReceivedBytes().empty());
}

TEST(FirmwareSendLoop, CountsEveryLineEvenPastTheBarsEnd) {
  TempDir dir;
  std::string file;
  for (int i = 0; i < 599; ++i) file += kData + "\r\n";
  file += kEnd + "\r\n";
  SimBench bench;
  Upgrade(bench, WriteFile(dir, file));
  const auto progress = bench.panel.EventsOf(RecordingPanel::Kind::FirmwareProgress);
  ASSERT_EQ(progress.size(), 601u);  // the handshake's 0, then one per line
  EXPECT_EQ(progress[500 + 1].value, 500);
  EXPECT_EQ(progress.back().value, 599);
  EXPECT_EQ(bench.panel.Messages(), Log{"Firmware Upgrade Succesfull / Firmware"});
}

}  // namespace
}  // namespace quorvel::testing
