/*
 * Checks the settings file, which holds three digits on lines of their own: port, speed and option
 * flags, at byte offsets 0, 2 and 4. Reads carry digits from the file into a LiveSettings object,
 * and writes carry them back, each touching just its own part. The tests store raw bytes, call the
 * method and compare the live values or the whole file, so a change to a neighbouring digit shows.
 * Bad content must raise a CoreError that tells where and why.
 */
#include "settings/settings_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "common/core_error.h"
#include "common/memory_live_settings.h"
#include "temp_dir.h"

namespace quorvel {
namespace {

class SettingsFileTest : public ::testing::Test {
 protected:
  std::string Contents() const {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Replaces the whole file. The temporary stream closes at the end of the statement, before the
  // settings code opens the file.
  void Store(const std::string& bytes) const {
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << bytes;
  }
  // The CoreError text of `operation`, or "" when it raised nothing.
  template <typename Operation>
  std::string ErrorOf(Operation operation) {
    // Only a CoreError is caught; another exception goes through and fails the test.
    try {
      operation();
    } catch (const CoreError& e) {
      return e.what();
    }
    return "";
  }

  testing::TempDir dir_;
  // Built from dir_ and used to build file_, so these three must stay in this order.
  std::string path_ = dir_.File("conf.inf");
  SettingsFile file_{path_};
  MemoryLiveSettings live_;
};

TEST_F(SettingsFileTest, CreatesTheDefaultFileOnlyWhenMissing) {
  EXPECT_FALSE(file_.Exists());
  file_.EnsureSettingsFile();
  // Port 0 is COM1, speed 1 is 57600, and flags 3 turn both options on.
  EXPECT_EQ(Contents(), std::string("0\n1\n3\n"));

  // Content that is no valid setting still counts as an existing file and is left alone.
  Store("x");
  file_.EnsureSettingsFile();
  EXPECT_EQ(Contents(), "x");
}

TEST_F(SettingsFileTest, OptionFlagsDigitGivesBothChecks) {
  struct Case {
    char digit;
    bool autoReload;
    bool autoVerify;
  };
  // Up to 3 the digit is a sum: 1 for auto reload, 2 for auto verify. Above 3 it is not taken bit
  // by bit: 4 has neither of those bits set, yet it turns both on.
  const Case cases[] = {{'0', false, false}, {'1', true, false}, {'2', false, true},
                        {'3', true, true},   {'4', true, true},  {'9', true, true}};
  for (const Case& c : cases) {
    Store(std::string("0\n1\n") + c.digit + "\n");
    // Both start as the opposite of what is expected, so a read that sets nothing fails.
    live_.SetAutoReloadChecked(!c.autoReload);
    live_.SetAutoVerifyChecked(!c.autoVerify);
    file_.ReadOptionFlags(live_);
    EXPECT_EQ(live_.AutoReloadChecked(), c.autoReload) << c.digit;
    EXPECT_EQ(live_.AutoVerifyChecked(), c.autoVerify) << c.digit;
  }
}

TEST_F(SettingsFileTest, TogglingOptionsRewritesOnlyTheFlagsDigit) {
  Store("5\n2\n7\n");
  file_.ReadOptionFlags(live_);  // 7: both checked
  // Reload alone is written as 1, where the 7 stood. The next steps give 0 for neither and 2 for
  // verify alone, while port 5 and speed 2 stay.
  live_.SetAutoVerifyChecked(false);
  file_.WriteOptionFlags(live_);
  EXPECT_EQ(Contents(), "5\n2\n1\n");
  live_.SetAutoReloadChecked(false);
  file_.WriteOptionFlags(live_);
  EXPECT_EQ(Contents(), "5\n2\n0\n");
  live_.SetAutoVerifyChecked(true);
  file_.WriteOptionFlags(live_);
  EXPECT_EQ(Contents(), "5\n2\n2\n");
}

TEST_F(SettingsFileTest, PortAndSpeedDigitsSelectListItems) {
  struct Case {
    const char* file;
    int port;
    int speed;
  };
  // Digits one past the lists (8, 3) leave no item selected; larger ones leave the
  // selection as it was (here the initial COM1 / 57600).
  const Case cases[] = {
      {"0\n0\n3\n", 0, 0},
      {"7\n2\n3\n", 7, 2},
      {"8\n3\n3\n", LiveSettings::kNoSelection, LiveSettings::kNoSelection},
      {"9\n4\n3\n", 0, 1},
      {"9\n9\n3\n", 0, 1},
  };
  for (const Case& c : cases) {
    // A fresh object for each row, since the rows with 9 expect the initial selection and not that
    // of the row before.
    MemoryLiveSettings live;
    Store(c.file);
    file_.ReadPortSelection(live);
    EXPECT_EQ(live.PortSelection(), c.port) << c.file;
    EXPECT_EQ(live.SpeedSelection(), c.speed) << c.file;
  }
}

TEST_F(SettingsFileTest, WritingTheSelectionKeepsTheFlags) {
  Store("0\n1\n2\n");
  live_.SetPortSelection(2);   // COM3
  live_.SetSpeedSelection(2);  // 115200
  file_.WritePortSelection(live_);
  // The last 2 is the flags digit from the stored file; the other two are list positions counted
  // from 0.
  EXPECT_EQ(Contents(), "2\n2\n2\n");

  // No item selected stores the default items.
  live_.SetPortSelection(LiveSettings::kNoSelection);
  live_.SetSpeedSelection(LiveSettings::kNoSelection);
  file_.WritePortSelection(live_);
  EXPECT_EQ(Contents(), "0\n1\n2\n");
}

TEST_F(SettingsFileTest, WritesToAMissingFileCreateNothing) {
  file_.WriteOptionFlags(live_);
  file_.WritePortSelection(live_);
  // A write without a file passes quietly, with no exception and no new file. Making it is left to
  // EnsureSettingsFile.
  EXPECT_FALSE(file_.Exists());
}

TEST_F(SettingsFileTest, ABadByteRaisesAnErrorNamingFileAndOffset) {
  struct Case {
    const char* file;
    bool readFlags;  // else the port selection
    // Line ends count as bytes: "0\n" is two bytes long, so the speed digit is missed at offset 2.
    const char* offset;
    // 0xff has no character to show, so its code stands alone. It must also not come out
    // sign-extended where char is signed.
    const char* reason;
  };
  const Case cases[] = {
      {"0\n1\nx\n", true, "offset 4", "'x' (0x78) is not a digit"},
      {"0\n1\n", true, "offset 4", "ends before"},
      {"0\n1\n\xff\n", true, "offset 4", "0xff is not a digit"},
      {"", false, "offset 0", "ends before"},
      {"a\n1\n3\n", false, "offset 0", "'a'"},
      {"0\n", false, "offset 2", "ends before"},
  };
  for (const Case& c : cases) {
    Store(c.file);
    const std::string error = ErrorOf([&] {
      if (c.readFlags)
        file_.ReadOptionFlags(live_);
      else
        file_.ReadPortSelection(live_);
    });
    EXPECT_NE(error.find(path_), std::string::npos) << error;
    EXPECT_NE(error.find(c.offset), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST_F(SettingsFileTest, AMissingFileRaisesAndLeavesTheLiveCopiesAlone) {
  live_.SetAutoVerifyChecked(false);
  live_.SetPortSelection(4);
  EXPECT_NE(ErrorOf([&] { file_.ReadOptionFlags(live_); }).find("cannot open"), std::string::npos);
  // The port read fails at offset 0, the place of its first digit, as it does for an empty file.
  EXPECT_NE(ErrorOf([&] { file_.ReadPortSelection(live_); }).find("offset 0"), std::string::npos);
  EXPECT_FALSE(live_.AutoVerifyChecked());
  EXPECT_EQ(live_.PortSelection(), 4);
}

TEST_F(SettingsFileTest, ABadSpeedDigitKeepsThePortAlreadyApplied) {
  Store("5\nq\n3\n");
  EXPECT_NE(ErrorOf([&] { file_.ReadPortSelection(live_); }).find("offset 2"), std::string::npos);
  // The port is applied before the speed digit is read, so an error at offset 2 does not take it
  // back; the speed keeps its initial 1.
  EXPECT_EQ(live_.PortSelection(), 5);
  EXPECT_EQ(live_.SpeedSelection(), 1);
}

}  // namespace
}  // namespace quorvel
