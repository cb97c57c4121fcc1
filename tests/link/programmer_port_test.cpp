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
#include "temp_dir.h"

namespace quorvel {
namespace {

// Sets QUORVEL_COMn for one test and restores what was there.
class ScopedPortVariable {
 public:
  ScopedPortVariable(int number, const std::string& path)
      : name_("QUORVEL_COM" + std::to_string(number)) {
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
  bool hadOld_ = false;
};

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
  EXPECT_EQ(DevicePathForPort("COM9"), "COM9");
  EXPECT_EQ(DevicePathForPort("COM0"), "COM0");
}

TEST(BaudForSpeedItem, ThreeSpeedsAndTheDefault) {
  EXPECT_EQ(BaudForSpeedItem(0), 38400);
  EXPECT_EQ(BaudForSpeedItem(1), 57600);
  EXPECT_EQ(BaudForSpeedItem(2), 115200);
  EXPECT_EQ(BaudForSpeedItem(3), 57600);
  EXPECT_EQ(BaudForSpeedItem(LiveSettings::kNoSelection), 57600);
}

class ProgrammerPortTest : public ::testing::Test {
 protected:
  void Store(const std::string& bytes) {
    std::ofstream(settings_.Path(), std::ios::binary | std::ios::trunc) << bytes;
  }

  testing::TempDir dir_;
  SettingsFile settings_{dir_.File("conf.inf")};
  testing::RecordingPanel panel_;
  SerialLink link_;
  testing::PtyPeer peer_;
};

TEST_F(ProgrammerPortTest, OpensThePortAndSpeedTheSettingsName) {
  ScopedPortVariable com3(3, peer_.SlavePath());
  Store("2\n2\n3\n");
  EXPECT_FALSE(OpenProgrammerPort(link_, settings_, panel_).has_value());
  EXPECT_TRUE(link_.IsOpen());
  EXPECT_EQ(link_.PortName, "COM3");
  EXPECT_EQ(LineSpeed(link_), static_cast<speed_t>(B115200));
  EXPECT_EQ(panel_.PortSelection(), 2);
  EXPECT_TRUE(panel_.Messages().empty());
}

TEST_F(ProgrammerPortTest, DigitsNamingNoItemOpenCom1At57600) {
  ScopedPortVariable com1(1, peer_.SlavePath());
  Store("8\n3\n3\n");
  EXPECT_FALSE(OpenProgrammerPort(link_, settings_, panel_).has_value());
  EXPECT_EQ(panel_.PortSelection(), LiveSettings::kNoSelection);
  EXPECT_EQ(link_.PortName, "COM1");
  EXPECT_EQ(LineSpeed(link_), static_cast<speed_t>(B57600));
}

TEST_F(ProgrammerPortTest, AMissingDeviceShowsPortIsOpenOnceAndSaysWhy) {
  ScopedPortVariable com2(2, dir_.File("gone"));
  Store("1\n0\n3\n");
  const auto failure = OpenProgrammerPort(link_, settings_, panel_);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->devicePath, dir_.File("gone"));
  EXPECT_EQ(failure->error, ENOENT);
  EXPECT_EQ(panel_.Messages(), std::vector<std::string>{"Port is open / Error!"});
  EXPECT_EQ(link_.PortHandle, SerialLink::kInvalidHandle);
  EXPECT_EQ(link_.PortName, "COM2");
}

TEST_F(ProgrammerPortTest, ABusyPortIsReportedAsBusy) {
  ScopedPortVariable com1(1, peer_.SlavePath());
  SerialLink holder;
  ASSERT_EQ(holder.Open(peer_.SlavePath(), 57600), 0);
  const auto failure = OpenSelectedPort(link_, panel_);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->error, EBUSY);
  EXPECT_EQ(panel_.Messages(), std::vector<std::string>{"Port is open / Error!"});
}

TEST_F(ProgrammerPortTest, ABadSettingsByteRaisesAndOpensNothing) {
  ScopedPortVariable com1(1, peer_.SlavePath());
  Store("0\nz\n3\n");
  EXPECT_THROW(OpenProgrammerPort(link_, settings_, panel_), CoreError);
  EXPECT_FALSE(link_.IsOpen());
  EXPECT_EQ(link_.PortHandle, SerialLink::kNoHandle);
  EXPECT_TRUE(panel_.Messages().empty());
}

TEST_F(ProgrammerPortTest, CloseAndReopenTheSamePort) {
  ScopedPortVariable com1(1, peer_.SlavePath());
  ASSERT_FALSE(OpenSelectedPort(link_, panel_).has_value());
  CloseProgrammerPort(link_);
  EXPECT_FALSE(link_.IsOpen());
  panel_.SetSpeedSelection(0);
  ASSERT_FALSE(OpenSelectedPort(link_, panel_).has_value());
  EXPECT_EQ(LineSpeed(link_), static_cast<speed_t>(B38400));
}

}  // namespace
}  // namespace quorvel
