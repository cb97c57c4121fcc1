#include <gtest/gtest.h>

#include <string>

#include "device/memory_panel.h"

namespace quorvel {
namespace {

// A window-less panel; what it shows does not matter here.
class QuietPanel : public MemoryPanel {
 public:
  void ShowMessage(const Message&) override {}
  void SetStatusText(std::string_view) override {}
  void SetProgressMax(int) override {}
  void SetProgressPosition(int) override {}
};

// The device list as the window's combo box behaves: selecting an item shows its text.
TEST(MemoryPanel, SelectingADeviceShowsItsNameInTheEditText) {
  const struct {
    int index;
    const char* text;
  } cases[] = {
      {0, "CY8C22213"}, {1, "CY8C24223"}, {2, "CY8C26233"}, {3, "CY8C27243"},
      {4, ""},                      // the fifth, empty item
      {LiveSettings::kNoSelection, "CY8C24223"},  // no item: the text stays
  };
  QuietPanel panel;
  EXPECT_EQ(panel.SelectedDeviceIndex(), LiveSettings::kNoSelection);
  EXPECT_EQ(panel.DeviceEditText(), "CY8C27243");
  for (const auto& c : cases) {
    panel.SelectDevice(1);
    panel.SelectDevice(c.index);
    EXPECT_EQ(panel.SelectedDeviceIndex(), c.index);
    EXPECT_EQ(panel.DeviceEditText(), c.text) << c.index;
  }
}

TEST(MemoryPanel, ProtectionPanelAsTheOptionsSetIt) {
  QuietPanel panel;
  EXPECT_FALSE(panel.ProtectionFromHexChecked());
  EXPECT_FALSE(panel.ProtectionFromHexEnabled());
  panel.SetProtectionFromHexChecked(true);
  panel.SetCheckedProtectionLevel(2);
  panel.EnableProtectionFromHex();
  EXPECT_TRUE(panel.ProtectionFromHexChecked());
  EXPECT_EQ(panel.CheckedProtectionLevel(), 2);
  EXPECT_TRUE(panel.ProtectionFromHexEnabled());
}

}  // namespace
}  // namespace quorvel
