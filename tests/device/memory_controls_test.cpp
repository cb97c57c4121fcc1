#include <gtest/gtest.h>

#include <string>

#include "common/memory_controls.h"

namespace quorvel {
namespace {

// The device list as the window's combo box behaves: selecting an item shows its text.
TEST(MemoryControls, SelectingADeviceShowsItsNameInTheEditText) {
  const struct {
    int index;
    int selected;
    const char* text;
  } cases[] = {
      {0, 0, "CY8C22213"}, {1, 1, "CY8C24223"}, {2, 2, "CY8C26233"}, {3, 3, "CY8C27243"},
      {4, 4, ""},  // the fifth, empty item
      {LiveSettings::kNoSelection, LiveSettings::kNoSelection, "CY8C24223"},  // the text stays
      {5, LiveSettings::kNoSelection, "CY8C24223"},  // an item the list does not have
  };
  MemoryControls controls;
  EXPECT_EQ(controls.SelectedDeviceIndex(), LiveSettings::kNoSelection);
  EXPECT_EQ(controls.DeviceEditText(), "CY8C27243");
  for (const auto& c : cases) {
    controls.SelectDevice(1);
    controls.SelectDevice(c.index);
    EXPECT_EQ(controls.SelectedDeviceIndex(), c.selected) << c.index;
    EXPECT_EQ(controls.DeviceEditText(), c.text) << c.index;
  }
}

// Typing over the selected item's text leaves no item selected; typing its own text keeps it.
TEST(MemoryControls, TypingOverTheSelectionDeselectsIt) {
  const struct {
    int selected;
    const char* typed;
    int selectedAfter;
  } cases[] = {
      {1, "CY8C24223", 1},
      {1, "CY8C2422", LiveSettings::kNoSelection},
      {1, "CY8C27243", LiveSettings::kNoSelection},  // another chip's name is still typed text
      {4, "CY8C22213", LiveSettings::kNoSelection},
      {LiveSettings::kNoSelection, "junk", LiveSettings::kNoSelection},
  };
  for (const auto& c : cases) {
    MemoryControls controls;
    controls.SelectDevice(c.selected);
    controls.TypeDeviceText(c.typed);
    EXPECT_EQ(controls.SelectedDeviceIndex(), c.selectedAfter) << c.selected << " " << c.typed;
    EXPECT_EQ(controls.DeviceEditText(), c.typed);
  }
}

TEST(MemoryControls, ProtectionPanelAsTheOptionsSetIt) {
  MemoryControls controls;
  EXPECT_FALSE(controls.ProtectionFromHexChecked());
  EXPECT_FALSE(controls.ProtectionFromHexEnabled());
  controls.SetProtectionFromHexChecked(true);
  controls.SetCheckedProtectionLevel(2);
  controls.EnableProtectionFromHex();
  EXPECT_TRUE(controls.ProtectionFromHexChecked());
  EXPECT_EQ(controls.CheckedProtectionLevel(), 2);
  EXPECT_TRUE(controls.ProtectionFromHexEnabled());
}

}  // namespace
}  // namespace quorvel
