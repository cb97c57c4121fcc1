/*
 * Checks how a COM number becomes a device path: from an environment variable, else from the port
 * map, else from a built-in default. The first tests work on map text in memory; the
 * SettingsFolderTest cases save, load and route through real files under a temporary config home.
 * Environment variables belong to the whole process, so the tests change them through scoped
 * objects that put them back. The later folder cases plant loose modes, links, a pipe and foreign
 * owners, and check whether the map is repaired, refused or replaced.
 */
#include "settings/port_map.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "settings/settings_folder.h"
#include "temp_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// udev names the links in by-id after the device and not after the order of plugging in, so such a
// path goes on meaning the same adapter.
constexpr const char* kAdapter = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KZP1T-if00-port0";

// Sets an environment variable for one test, and puts the old value back.
class ScopedVariable {
 public:
  // Without a value the variable is removed for the scope; an empty string sets it to empty, which
  // is a different case for the code under test.
  ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    // The old text is copied before the change, because the pointer from getenv may no longer be
    // valid after setenv or unsetenv.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  // A variable that was not set before is removed again, not left empty. When two objects hold the
  // same name, the inner one ends first and brings back the outer one's value.
  ~ScopedVariable() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Just the pointer is kept, and the destructor uses it again, so the name must outlive the
  // object. The tests pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

std::string Contents(const fs::path& file) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  // lstat looks at the path itself, where stat would follow a link and report the mode of its
  // target.
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  // Keeps the permission, set-id and sticky bits and drops the file type.
  return info.st_mode & 07777;
}

TEST(PortMapTest, NamesTheDeviceOfEachComNameItHolds) {
  // The text has a comment line, spaces around a name and a value, and a carriage return before a
  // line end.
  const PortMap map = PortMap::Parse(
      "# adapters on the bench\n"
      "COM3=" + std::string(kAdapter) + "\n"
      " COM5 = /dev/ttyACM0 \r\n"
      "COM3=/dev/ttyUSB7\n");  // a later line of the same name wins
  EXPECT_EQ(map.DeviceFor(3), "/dev/ttyUSB7");
  EXPECT_EQ(map.DeviceFor(5), "/dev/ttyACM0");
  EXPECT_EQ(map.DeviceFor(1), std::nullopt);
  // A repeated name is not reported as a problem either.
  EXPECT_TRUE(map.Problems().empty());
}

TEST(PortMapTest, LinesThatCannotBeEntriesAreNamedAndIgnored) {
  const struct {
    const char* line;
    const char* why;
  } cases[] = {
      {"COM9=/dev/ttyUSB0", "not COM1 to COM8"},
      {"COM0=/dev/ttyUSB0", "not COM1 to COM8"},
      {"COM2 /dev/ttyUSB0", "not COM1 to COM8"},
      {"ttyUSB0=/dev/ttyUSB0", "not COM1 to COM8"},
      {"COM2=ttyUSB0", "no absolute path"},
      {"COM2=", "no absolute path"},
  };
  for (const auto& c : cases) {
    const PortMap map = PortMap::Parse(std::string("# kept\n") + c.line + "\n");
    ASSERT_EQ(map.Problems().size(), 1u) << c.line;
    EXPECT_NE(map.Problems()[0].find("line 2: "), std::string::npos) << map.Problems()[0];
    EXPECT_NE(map.Problems()[0].find(c.why), std::string::npos) << map.Problems()[0];
    // A refused line leaves no entry behind, even where its name is valid, as in "COM2=".
    for (int n = 1; n <= 8; ++n) EXPECT_EQ(map.DeviceFor(n), std::nullopt) << c.line;
  }
}

TEST(PortMapTest, ChangingAnEntryKeepsEveryOtherLine) {
  PortMap map = PortMap::Parse("# bench 2\nCOM1=/dev/ttyUSB0\nCOM3=/dev/ttyUSB1\nCOM3=/dev/x\n");
  // COM3 has two lines. The first takes the new device and the second goes; if it stayed, it would
  // win when the text is parsed again.
  map.Set(3, kAdapter);
  EXPECT_EQ(map.Text(), "# bench 2\nCOM1=/dev/ttyUSB0\nCOM3=" + std::string(kAdapter) + "\n");
  // COM4 has no line yet, so one is added at the end.
  map.Set(4, "/dev/ttyACM0");
  EXPECT_EQ(map.DeviceFor(4), "/dev/ttyACM0");
  // An empty device removes the entry together with its line.
  map.Set(1, "");
  EXPECT_EQ(map.Text(), "# bench 2\nCOM3=" + std::string(kAdapter) + "\nCOM4=/dev/ttyACM0\n");
}

TEST(PortMapTest, TheEnvironmentComesFirstThenTheMapThenTheLegacyPort) {
  const PortMap map = PortMap::Parse("COM2=/dev/ttyUSB0\nCOM3=/dev/ttyUSB1\n");
  // Unset on purpose: a value from the shell that runs the tests would come before the map.
  const ScopedVariable com2("QUORVEL_COM2", std::nullopt);
  const ScopedVariable com3("QUORVEL_COM3", "/dev/pts/9");
  const ScopedVariable com4("QUORVEL_COM4", "");  // set but empty: as if not set

  const PortRoute two = RouteForPort(2, map);
  EXPECT_EQ(two.device, "/dev/ttyUSB0");
  EXPECT_EQ(two.from, PortRoute::From::PortMap);
  const PortRoute three = RouteForPort(3, map);
  EXPECT_EQ(three.device, "/dev/pts/9");
  EXPECT_EQ(three.from, PortRoute::From::Environment);
  const PortRoute four = RouteForPort(4, map);
  // The default names count from 0, so COM4 is ttyS3.
  EXPECT_EQ(four.device, "/dev/ttyS3");
  EXPECT_EQ(four.from, PortRoute::From::Default);
}

// The map in the settings folder, under a config home of the test's own.
class SettingsFolderTest : public ::testing::Test {
 protected:
  fs::path Folder() const { return home_.Path() / "quorvel"; }

  // The order of these members matters: the folder must exist before its path goes into the
  // variable, and it is removed after the variables are back.
  testing::TempDir home_;
  ScopedVariable config_{"XDG_CONFIG_HOME", home_.Path().string()};
  // COM3 is the port these tests route, and a value set outside would hide the map.
  ScopedVariable com3_{"QUORVEL_COM3", std::nullopt};
};

TEST_F(SettingsFolderTest, TheFolderFollowsXdgConfigHomeElseHome) {
  EXPECT_EQ(SettingsFolderPath(), Folder());
  {
    const ScopedVariable relative("XDG_CONFIG_HOME", "config");  // not absolute: ignored
    // HOME decides once the relative path is ignored. The folder named here need not exist, as
    // just the path is compared.
    const ScopedVariable home("HOME", "/home/ann");
    EXPECT_EQ(SettingsFolderPath(), fs::path("/home/ann/.config/quorvel"));
  }
  const ScopedVariable unset("XDG_CONFIG_HOME", std::nullopt);
  const ScopedVariable noHome("HOME", std::nullopt);
  EXPECT_TRUE(SettingsFolderPath().empty());
  // An empty text from SavePortMap means success, so with no folder to save to it has to give a
  // problem.
  EXPECT_NE(SavePortMap(PortMap::Parse("COM1=/dev/ttyUSB0\n")), "");
}

TEST_F(SettingsFolderTest, ASavedMapIsWhatTheComNameOpensAndStaysPrivate) {
  EXPECT_FALSE(fs::exists(Folder()));
  // Without a map argument the route loads the saved one. There is none yet, so COM3 gets its
  // default.
  EXPECT_EQ(RouteForPort(3).device, "/dev/ttyS2");

  PortMap map;
  map.Set(3, kAdapter);
  ASSERT_EQ(SavePortMap(map), "");
  // The modes are compared exactly, so a bit more for group or others fails the test.
  EXPECT_EQ(ModeOf(Folder()), 0700u);
  EXPECT_EQ(ModeOf(Folder() / "ports"), 0600u);
  EXPECT_EQ(Contents(Folder() / "ports"), "COM3=" + std::string(kAdapter) + "\n");

  const PortRoute route = RouteForPort(3);
  EXPECT_EQ(route.device, kAdapter);
  EXPECT_EQ(route.from, PortRoute::From::PortMap);
  const LoadedPortMap loaded = LoadPortMap();
  EXPECT_TRUE(loaded.exists);
  EXPECT_EQ(loaded.problem, "");
  EXPECT_EQ(loaded.file, (Folder() / "ports").string());
}

TEST_F(SettingsFolderTest, ALooseFolderOfOurOwnIsMadePrivateBeforeItIsRead) {
  fs::create_directory(Folder());
  // The temporary stream closes at the end of the statement, so the text is in the file before it
  // is read.
  std::ofstream(Folder() / "ports") << "COM3=/dev/ttyUSB1\n";
  // Set after creation, because the umask would narrow a mode given when the folder is made.
  fs::permissions(Folder(), fs::perms(0777));
  EXPECT_EQ(RouteForPort(3).device, "/dev/ttyUSB1");
  EXPECT_EQ(ModeOf(Folder()), 0700u);
}

TEST_F(SettingsFolderTest, APlantedFolderLinkIsNeitherReadNorWrittenThrough) {
  // The link leads to a valid map, so following it would show as ttyUSB9 instead of the default
  // ttyS2.
  testing::TempDir elsewhere;
  std::ofstream(elsewhere.File("ports")) << "COM3=/dev/ttyUSB9\n";
  fs::create_directory_symlink(elsewhere.Path(), Folder());

  const LoadedPortMap loaded = LoadPortMap();
  EXPECT_NE(loaded.problem.find("symlink"), std::string::npos) << loaded.problem;
  EXPECT_EQ(RouteForPort(3).device, "/dev/ttyS2");
  EXPECT_NE(SavePortMap(PortMap::Parse("COM3=/dev/ttyUSB0\n")).find("symlink"),
            std::string::npos);
  EXPECT_EQ(Contents(elsewhere.File("ports")), "COM3=/dev/ttyUSB9\n");
}

TEST_F(SettingsFolderTest, APlantedFileLinkIsNotReadAndIsReplacedNotFollowedOnSave) {
  std::string error;
  // The folder is real and private here, so the link in place of the file is the one thing left to
  // refuse.
  ASSERT_TRUE(MakePrivateFolder(Folder(), error)) << error;
  testing::TempDir elsewhere;
  std::ofstream(elsewhere.File("target")) << "COM3=/dev/ttyUSB9\n";
  fs::create_symlink(elsewhere.File("target"), Folder() / "ports");

  EXPECT_NE(LoadPortMap().problem.find("symbolic link"), std::string::npos);
  EXPECT_EQ(RouteForPort(3).device, "/dev/ttyS2");

  // Unlike a linked folder, a linked file does not make the save fail: a regular file takes the
  // link's place and the target keeps its bytes.
  ASSERT_EQ(SavePortMap(PortMap::Parse("COM3=/dev/ttyUSB0\n")), "");
  EXPECT_FALSE(fs::is_symlink(Folder() / "ports"));
  EXPECT_EQ(Contents(elsewhere.File("target")), "COM3=/dev/ttyUSB9\n");
  EXPECT_EQ(RouteForPort(3).device, "/dev/ttyUSB0");
}

TEST_F(SettingsFolderTest, ANonRegularFileIsNotRead) {
  std::string error;
  ASSERT_TRUE(MakePrivateFolder(Folder(), error)) << error;
  // A plain open of a pipe for reading waits for a writer, so a loader that opened it that way
  // would hang here.
  ASSERT_EQ(::mkfifo((Folder() / "ports").c_str(), 0600), 0);
  EXPECT_NE(LoadPortMap().problem.find("not a regular file"), std::string::npos);
}

TEST_F(SettingsFolderTest, AFolderOrMapOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  std::string error;
  ASSERT_TRUE(MakePrivateFolder(Folder(), error)) << error;
  std::ofstream(Folder() / "ports") << "COM3=/dev/ttyUSB9\n";
  // The test runs as root at this point, so an id other than 0 makes the file another user's.
  ASSERT_EQ(::chown((Folder() / "ports").c_str(), 65534, 65534), 0);
  EXPECT_NE(LoadPortMap().problem.find("another user"), std::string::npos);
  EXPECT_EQ(RouteForPort(3).device, "/dev/ttyS2");

  // A loose mode on our own folder is repaired, but a foreign owner is refused, for loading and
  // for saving.
  ASSERT_EQ(::chown(Folder().c_str(), 65534, 65534), 0);
  EXPECT_NE(LoadPortMap().problem.find("another user"), std::string::npos);
  EXPECT_NE(SavePortMap(PortMap::Parse("COM3=/dev/ttyUSB0\n")), "");
}

}  // namespace
}  // namespace quorvel
