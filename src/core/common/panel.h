#pragma once

#include <string>
#include <string_view>

#include "common/live_settings.h"
#include "common/outcome.h"

namespace quorvel {

// Everything a command needs of the main window and its small windows. The GUI implements it
// with widgets (forwarding calls made on a worker thread to the UI thread, in order), the CLI
// with a terminal, the tests with a recorder. Commands call it in the order the user must see.
class Panel : public LiveSettings {
 public:
  // A modal box with only an OK button; returns once the user has dismissed it.
  virtual void ShowMessage(const Message& message) = 0;

  // Panel 0 of the status bar.
  virtual void SetStatusText(std::string_view text) = 0;

  // ProgressBar1 (minimum 0).
  virtual void SetProgressMax(int max) = 0;
  virtual void SetProgressPosition(int position) = 0;

  // The device list Dev: selected item 0..4, or kNoSelection, and its edit text.
  virtual int SelectedDeviceIndex() = 0;
  virtual void SelectDevice(int index) = 0;
  virtual std::string DeviceEditText() = 0;

  // The protection panel: "Protection from HEX" (Prot_box) and the checked radio button,
  // 0..3 for Prot_1..Prot_4.
  virtual bool ProtectionFromHexChecked() = 0;
  virtual int CheckedProtectionLevel() = 0;
  virtual void EnableProtectionFromHex() = 0;

  // The main window: caption, enabled state and the idle timer Timer1.
  virtual void SetCaption(std::string_view caption) = 0;
  virtual void SetMainWindowEnabled(bool enabled) = 0;
  virtual void StopIdleTimer() = 0;
  virtual void StartIdleTimer() = 0;

  // The firmware upgrade window Form5 and its progress bar (0..500).
  virtual void ShowFirmwareProgress() = 0;
  virtual void SetFirmwareProgress(int position) = 0;
  virtual void CloseFirmwareProgress() = 0;
};

}  // namespace quorvel
