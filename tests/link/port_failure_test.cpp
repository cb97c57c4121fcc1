#include "link/port_failure.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <grp.h>

#include "pty_peer.h"
#include "temp_dir.h"

namespace quorvel {
namespace {

bool ProcessIsInGroup(gid_t gid) {
  std::vector<gid_t> groups(static_cast<std::size_t>(::getgroups(0, nullptr)) + 1);
  const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
  for (int i = 0; i < count; ++i)
    if (groups[static_cast<std::size_t>(i)] == gid) return true;
  return ::getegid() == gid;
}

std::string GroupOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return "";
  const group* entry = ::getgrgid(info.st_gid);
  return entry ? entry->gr_name : std::to_string(info.st_gid);
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// What is not a serial device is said to be so, whatever the open answered: never the
// dialout group for a file the user may not open.
TEST(PortFailureText, APathThatIsNoSerialDeviceIsSaidToBeNone) {
  testing::TempDir dir;
  const std::string file = dir.File("image.hex");
  std::ofstream(file) << "not a port";
  const struct {
    std::string path;
    int error;
  } cases[] = {
      {"/etc/passwd", EACCES},  // what a user who is not root is told
      {"/etc/passwd", ENOTTY},  // what root is told: it opens, and is no terminal
      {file, EACCES},
      {dir.Path().string(), EISDIR},
      {"/dev/null", ENOTTY},  // a character device with no line behind it
  };
  for (const auto& c : cases) {
    const std::string text = PortFailureText(c.path, c.path, c.error);
    EXPECT_EQ(text, c.path + " is not a serial device: give the port the programmer unit is on.")
        << c.path;
    EXPECT_FALSE(Has(text, "group")) << text;
  }
}

TEST(PortFailureText, AMissingDeviceSaysWhereAComNameLeads) {
  testing::TempDir dir;
  const std::string missing = dir.File("ttyUSB0");
  const std::string byPath = PortFailureText(missing, missing, ENOENT);
  EXPECT_EQ(byPath.rfind(missing + ": No such file or directory. No such device: check that the "
                                   "programmer unit is plugged in",
                         0),
            0u)
      << byPath;
  EXPECT_FALSE(Has(byPath, "QUORVEL_COM")) << byPath;

  const std::string byCom = PortFailureText("COM3", missing, ENOENT);
  EXPECT_EQ(byCom.rfind("COM3 (" + missing + "): No such file or directory.", 0), 0u) << byCom;
  EXPECT_TRUE(Has(byCom, "$QUORVEL_COMn")) << byCom;
}

// A serial device whose group may open it, and a user outside that group: the group, by its
// name, and how to join it.
TEST(PortFailureText, ASerialDeviceTheUserMayNotOpenNamesItsGroup) {
  testing::PtyPeer pty;
  const std::string path = pty.SlavePath();
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // Root (CI) is in the pty's group where it is root's: it hands the device to dialout.
  if (ProcessIsInGroup(info.st_gid)) {
    const group* dialout = ::getgrnam("dialout");
    if (!dialout || ProcessIsInGroup(dialout->gr_gid) ||
        ::chown(path.c_str(), static_cast<uid_t>(-1), dialout->gr_gid) != 0)
      GTEST_SKIP() << "this process is in the pty's group and cannot give it another";
  }
  ASSERT_EQ(::chmod(path.c_str(), 0660), 0);
  const std::string group = GroupOf(path);
  const std::string text = PortFailureText(path, path, EACCES);
  EXPECT_EQ(text, path + ": Permission denied. The user is not in the " + group +
                      " group, whose members may open it: sudo adduser $USER " + group +
                      ", then log in again.");
}

// The user is in the group already, or the group may not open it: the permissions, not the
// group, are what stops it.
TEST(PortFailureText, ASerialDeviceClosedToItsGroupNamesItsPermissions) {
  testing::PtyPeer pty;
  const std::string path = pty.SlavePath();
  ASSERT_EQ(::chown(path.c_str(), static_cast<uid_t>(-1), ::getegid()), 0);
  for (const mode_t mode : {0600, 0660}) {
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    const std::string text = PortFailureText(path, path, EACCES);
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode));
    EXPECT_EQ(text, path + ": Permission denied. Its permissions (" + octal + ", group " +
                        GroupOf(path) + ") do not let this user open it.");
  }
}

TEST(PortFailureText, APortHeldElsewhereIsBusy) {
  testing::PtyPeer pty;
  const std::string path = pty.SlavePath();
  // flock's answer and the driver's: the same story.
  for (const int error : {EWOULDBLOCK, EBUSY})
    EXPECT_EQ(PortFailureText("SIM2", path, error),
              "SIM2 (" + path + ") is busy: another program holds the port; close it and try "
                                "again.");
}

TEST(PortFailureText, NamesReachTheTerminalEscaped) {
  const std::string planted = "/tmp/\x1b]0;owned\x07\nProgram succesfull";
  const std::string text = PortFailureText(planted, planted, ENOENT);
  EXPECT_EQ(text.rfind("/tmp/\\x1b]0;owned\\x07\\x0aProgram succesfull: No such file", 0), 0u)
      << text;
  for (const char c : text) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << text;
}

}  // namespace
}  // namespace quorvel
