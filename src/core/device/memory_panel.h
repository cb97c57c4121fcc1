#pragma once

#include <mutex>
#include <string>

#include "common/panel.h"
#include "settings/memory_live_settings.h"

namespace quorvel {

// A panel whose controls live in memory, for faces without a window (a terminal, one unit of a
// gang): the live settings, the device list and the protection panel behave as the window's
// controls do, and the window-only calls do nothing. What it shows is the subclass's.
// The controls may be read and set from any thread.
class MemoryPanel : public Panel {
 public:
  // The protection panel, as a command's options set it.
  void SetProtectionFromHexChecked(bool checked);
  void SetCheckedProtectionLevel(int level);
  bool ProtectionFromHexEnabled() const;

  // LiveSettings
  int PortSelection() override;
  void SetPortSelection(int item) override;
  int SpeedSelection() override;
  void SetSpeedSelection(int item) override;
  bool AutoReloadChecked() override;
  void SetAutoReloadChecked(bool checked) override;
  bool AutoVerifyChecked() override;
  void SetAutoVerifyChecked(bool checked) override;

  // Panel: the controls.
  int SelectedDeviceIndex() override;
  void SelectDevice(int index) override;
  std::string DeviceEditText() override;
  bool ProtectionFromHexChecked() override;
  int CheckedProtectionLevel() override;
  void EnableProtectionFromHex() override;

  // Panel: only a window has these.
  void SetCaption(std::string_view) override {}
  void SetMainWindowEnabled(bool) override {}
  void StopIdleTimer() override {}
  void StartIdleTimer() override {}
  void ShowFirmwareProgress() override {}
  void SetFirmwareProgress(int) override {}
  void CloseFirmwareProgress() override {}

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
