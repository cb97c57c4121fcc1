/*
 * Checks how a port name and a speed choice end up as an open serial link. The first tests cover
 * the plain lookups from names and item numbers; the fixture tests then run the whole path, in
 * which settings bytes go to a file, the settings reader puts the selections into the panel, and
 * the open takes them from there. The panel is passed twice, as the source of the selections and
 * as the receiver of messages. A pseudo-terminal plays the device and is reached through a COM
 * variable, which has to be set before the port is opened.
 */
#include "link/programmer_port.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "common/core_error.h"
#include "pty_peer.h"
#include "recording_panel.h"
#include "settings/settings_file.h"
#include "temp_dir.h"

namespace quorvel {
namespace {

// Sets QUORVEL_COMn for one test and restores what was there.
class ScopedPortVariable {
 public:
  ScopedPortVariable(int number, const std::string& path)
      : name_("QUORVEL_COM" + std::to_string(number)) {
    // The old value is copied into a string at once, because the pointer from getenv may not
    // survive the setenv that follows.
    if (const char* old = std::getenv(name_.c_str())) old_ = old, hadOld_ = true;
    ::setenv(name_.c_str(), path.c_str(), 1);
  }
  ~ScopedPortVariable() {
    if (hadOld_)
      ::setenv(name_.c_str(), old_.c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::string old_;
  // Kept apart from the text, since a variable that was set but empty must come back as empty, not
  // be removed.
  bool hadOld_ = false;
};

// Asks the terminal itself for its speed, not the link. If tcgetattr fails, the zeroed struct
// gives B0, which matches none of the expected speeds.
speed_t LineSpeed(const SerialLink& link) {
  termios tio{};
  ::tcgetattr(link.PortHandle, &tio);
  return ::cfgetospeed(&tio);
}

TEST(DevicePathForPort, MapsComNamesToTheVariableOrTheSerialDevice) {
  ::unsetenv("QUORVEL_COM1");
  ::unsetenv("QUORVEL_COM8");
  EXPECT_EQ(DevicePathForPort("COM1"), "/dev/ttyS0");
  EXPECT_EQ(DevicePathForPort("COM8"), "/dev/ttyS7");
  {
    ScopedPortVariable mapped(8, "/dev/ttyUSB0");
    EXPECT_EQ(DevicePathForPort("COM8"), "/dev/ttyUSB0");
    EXPECT_EQ(DevicePathForPort("COM1"), "/dev/ttyS0");
  }
  {
    ScopedPortVariable empty(1, "");  // set but empty counts as not set
    EXPECT_EQ(DevicePathForPort("COM1"), "/dev/ttyS0");
  }
  // Anything else is taken as a device path already.
  EXPECT_EQ(DevicePathForPort("/dev/pts/3"), "/dev/pts/3");
  // Only COM1 to COM8 are port names, with COMn leading to ttyS(n-1); a number outside that range
  // comes back unchanged, like a path.
  EXPECT_EQ(DevicePathForPort("COM9"), "COM9");
  EXPECT_EQ(DevicePathForPort("COM0"), "COM0");
}

TEST(ComNameForItem, EightPortsAndTheDefault) {
  const struct {
    int item;
    const char* name;
  } cases[] = {
      {0, "COM1"}, {3, "COM4"}, {7, "COM8"}, {8, "COM1"}, {LiveSettings::kNoSelection, "COM1"},
  };
  for (const auto& c : cases) EXPECT_EQ(ComNameForItem(c.item), c.name) << c.item;
}

// The fallback is the middle speed, 57600, and not item 0 as it is for the port names.
TEST(BaudForSpeedItem, ThreeSpeedsAndTheDefault) {
  EXPECT_EQ(BaudForSpeedItem(0), 38400);
  EXPECT_EQ(BaudForSpeedItem(1), 57600);
  EXPECT_EQ(BaudForSpeedItem(2), 115200);
  EXPECT_EQ(BaudForSpeedItem(3), 57600);
  EXPECT_EQ(BaudForSpeedItem(LiveSettings::kNoSelection), 57600);
}

class ProgrammerPortTest : public ::testing::Test {
 protected:
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // settings are read.
  void Store(const std::string& bytes) {
    std::ofstream(settings_.Path(), std::ios::binary | std::ios::trunc) << bytes;
  }
  // As the main window opens the port: the selections as conf.inf stores them, then the port.
  void OpenAsStored() {
    settings_.ReadPortSelection(panel_);
    OpenSelectedPort(link_, panel_, panel_);
  }

  // Must stay above settings_, whose initializer calls dir_.File.
  testing::TempDir dir_;
  SettingsFile settings_{dir_.File("conf.inf")};
  testing::RecordingPanel panel_;
  SerialLink link_;
  testing::PtyPeer peer_;
};

TEST_F(ProgrammerPortTest, OpensThePortAndSpeedTheSettingsName) {
  ScopedPortVariable com3(3, peer_.SlavePath());
  // Items count from 0: the first line, 2, selects COM3 and the second line, 2, selects 115200.
  Store("2\n2\n3\n");
  OpenAsStored();
  EXPECT_TRUE(link_.IsOpen());
  EXPECT_EQ(link_.PortName, "COM3");
  EXPECT_EQ(LineSpeed(link_), static_cast<speed_t>(B115200));
  EXPECT_EQ(panel_.PortSelection(), 2);
  EXPECT_TRUE(panel_.Messages().empty());
}

TEST_F(ProgrammerPortTest, DigitsNamingNoItemOpenCom1At57600) {
  ScopedPortVariable com1(1, peer_.SlavePath());
  // 8 and 3 are valid digits but lie one past the last port and the last speed, so both fall back
  // without a message.
  Store("8\n3\n3\n");
  OpenAsStored();
  EXPECT_TRUE(link_.IsOpen());
  EXPECT_TRUE(panel_.Messages().empty());
  EXPECT_EQ(panel_.PortSelection(), LiveSettings::kNoSelection);
  EXPECT_EQ(link_.PortName, "COM1");
  EXPECT_EQ(LineSpeed(link_), static_cast<speed_t>(B57600));
}

TEST_F(ProgrammerPortTest, AMissingDeviceShowsPortIsOpenOnceAndSaysWhy) {
  ScopedPortVariable com2(2, dir_.File("gone"));
  Store("1\n0\n3\n");
  OpenAsStored();
  EXPECT_EQ(panel_.Messages(), std::vector<std::string>{"Port is open / Error!"});
  EXPECT_EQ(panel_.EventsOf(testing::RecordingPanel::Kind::Message)[0].outcome, OutcomeKind::Link);
  EXPECT_EQ(link_.PortHandle, SerialLink::kInvalidHandle);
  // The name is set even though the open failed.
  EXPECT_EQ(link_.PortName, "COM2");
  // Why, for a face that can say more: the errno of the open.
  panel_.Clear();
  EXPECT_EQ(OpenProgrammerPort(link_, "COM2", dir_.File("gone"), 57600, panel_), ENOENT);
  EXPECT_EQ(panel_.Messages(), std::vector<std::string>{"Port is open / Error!"});
}

TEST_F(ProgrammerPortTest, ABusyPortIsReportedAsBusy) {
  ScopedPortVariable com1(1, peer_.SlavePath());
  SerialLink holder;
  ASSERT_EQ(holder.Open(peer_.SlavePath(), 57600), 0);
  // The message is the same as for a missing device; only the returned errno tells the two apart.
  EXPECT_EQ(OpenProgrammerPort(link_, "COM1", peer_.SlavePath(), 57600, panel_), EBUSY);
  EXPECT_EQ(panel_.Messages(), std::vector<std::string>{"Port is open / Error!"});
}

TEST_F(ProgrammerPortTest, ABadSettingsByteRaisesAndOpensNothing) {
  ScopedPortVariable com1(1, peer_.SlavePath());
  Store("0\nz\n3\n");
  EXPECT_THROW(OpenAsStored(), CoreError);
  EXPECT_FALSE(link_.IsOpen());
  // kNoHandle is the value from before any open, while a failed open leaves kInvalidHandle, so
  // this shows that no open was even tried.
  EXPECT_EQ(link_.PortHandle, SerialLink::kNoHandle);
  EXPECT_TRUE(panel_.Messages().empty());
}

TEST_F(ProgrammerPortTest, CloseAndReopenTheSamePort) {
  ScopedPortVariable com1(1, peer_.SlavePath());
  OpenSelectedPort(link_, panel_, panel_);
  ASSERT_TRUE(link_.IsOpen());
  CloseProgrammerPort(link_);
  EXPECT_FALSE(link_.IsOpen());
  // Only the panel changes between the two opens, so the new line speed proves that the selection
  // is read afresh each time.
  panel_.SetSpeedSelection(0);
  OpenSelectedPort(link_, panel_, panel_);
  ASSERT_TRUE(link_.IsOpen());
  EXPECT_EQ(LineSpeed(link_), static_cast<speed_t>(B38400));
}

}  // namespace
}  // namespace quorvel
