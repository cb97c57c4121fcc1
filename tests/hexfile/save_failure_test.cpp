// Saves that cannot be completed: the user is told, the old file stays whole, and the program
// keeps its current file and caption.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "hex_test_files.h"
#include "hexfile/hex_writer.h"
#include "recording_panel.h"
#include "temp_dir.h"

namespace quorvel {
namespace {

using testing::RecordingPanel;

class SaveFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    panel.UserSelectsDevice(3);  // 256 blocks, 36301 bytes
    image.HexFilePath = "/current/file.hex";
  }

  // A save to `path` failed as it should: one "Error!" box, no caption change, HexFilePath
  // kept, and no temporary file left beside the target.
  void ExpectRefused(const std::string& path) {
    EXPECT_FALSE(SaveHexFile(image, panel, panel, path, testing::Level(0))) << path;
    const auto messages = panel.EventsOf(RecordingPanel::Kind::Message);
    ASSERT_EQ(messages.size(), 1u) << path;
    EXPECT_EQ(messages[0].caption, "Error!");
    EXPECT_NE(messages[0].text.find(path), std::string::npos) << messages[0].text;
    EXPECT_TRUE(panel.EventsOf(RecordingPanel::Kind::Caption).empty());
    EXPECT_EQ(image.HexFilePath, "/current/file.hex");
    EXPECT_EQ(FilesIn(dir.Path()), expectedFiles);
  }

  static std::size_t FilesIn(const std::filesystem::path& folder) {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
      n += entry.is_regular_file() ? 1 : 0;
    return n;
  }

  testing::TempDir dir;
  RecordingPanel panel;
  ImageState image = testing::RandomImage(3);
  std::size_t expectedFiles = 0;  // regular files that must remain in dir
};

TEST_F(SaveFailureTest, TargetsThatCannotBeCreated) {
  std::filesystem::create_directory(dir.Path() / "folder.hex");
  const std::string cases[] = {
      dir.File("missing/folder/x.hex"),  // no such folder
      dir.File("folder.hex"),            // a folder of that name
      dir.File("trailing/"),             // no file name at all
      "/proc/quorvel-test.hex",          // a folder not even root may write
  };
  for (const auto& path : cases) {
    panel.Clear();
    ExpectRefused(path);
  }
}

TEST_F(SaveFailureTest, UnwritableFolder) {
  const auto folder = dir.Path() / "locked";
  std::filesystem::create_directory(folder);
  testing::WriteText((folder / "old.hex").string(), "old contents");
  std::filesystem::permissions(folder, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_exec);
  if (access(folder.c_str(), W_OK) == 0) {
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    GTEST_SKIP() << "permissions do not bind this user (root)";
  }
  expectedFiles = 1;
  ExpectRefused((folder / "new.hex").string());
  panel.Clear();
  ExpectRefused((folder / "old.hex").string());
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  EXPECT_EQ(testing::ReadText((folder / "old.hex").string()), "old contents");
  EXPECT_FALSE(std::filesystem::exists(folder / "new.hex"));
}

TEST_F(SaveFailureTest, ReadOnlyFileIsNotReplaced) {
  const std::string path = dir.File("readonly.hex");
  testing::WriteText(path, "old contents");
  std::filesystem::permissions(path, std::filesystem::perms::owner_read);
  if (access(path.c_str(), W_OK) == 0) GTEST_SKIP() << "permissions do not bind this user (root)";
  expectedFiles = 1;
  ExpectRefused(path);
  EXPECT_EQ(testing::ReadText(path), "old contents");
}

// The file size limit makes the write fail part way through, as a full disk would.
TEST_F(SaveFailureTest, WriteFailingHalfWayLeavesTheOldFileIntact) {
  const std::string path = dir.File("image.hex");
  const std::string old = testing::HexText(testing::RandomImage(99), 32, testing::Level(0xff));
  testing::WriteText(path, old);

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 20000;  // past the old file's 4717 bytes, short of the new 36301
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  expectedFiles = 1;
  ExpectRefused(path);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_EQ(testing::ReadText(path), old);
}

}  // namespace
}  // namespace quorvel
