#pragma once

#include <mutex>
#include <string>

#include "common/controls.h"
#include "common/memory_live_settings.h"

namespace quorvel {

// The controls held in memory, for faces without a window (a terminal, one unit of a gang, the
// tests): the live settings, the device list and the protection panel behave as the window's
// controls do. They may be read and set from any thread.
class MemoryControls : public Controls {
 public:
  // The protection panel, as a command's options set it.
  void SetProtectionFromHexChecked(bool checked);
  void SetCheckedProtectionLevel(int level);
  bool ProtectionFromHexEnabled() const;

  // Typing into the device list's edit field: a text that no longer reads as the selected
  // item leaves no item selected, as in the window.
  void TypeDeviceText(const std::string& text);

  // LiveSettings
  int PortSelection() override;
  void SetPortSelection(int item) override;
  int SpeedSelection() override;
  void SetSpeedSelection(int item) override;
  bool AutoReloadChecked() override;
  void SetAutoReloadChecked(bool checked) override;
  bool AutoVerifyChecked() override;
  void SetAutoVerifyChecked(bool checked) override;

  // Controls
  int SelectedDeviceIndex() override;
  void SelectDevice(int index) override;
  std::string DeviceEditText() override;
  bool ProtectionFromHexChecked() override;
  int CheckedProtectionLevel() override;
  void EnableProtectionFromHex() override;

 private:
  mutable std::mutex mutex_;
  MemoryLiveSettings live_;
  // The device list starts with the text "CY8C27243" and no item selected.
  int deviceIndex_ = kNoSelection;
  std::string deviceEditText_ = "CY8C27243";
  bool protectionFromHex_ = false;
  bool protectionFromHexEnabled_ = false;
  int protectionLevel_ = 0;
};

}  // namespace quorvel
