#pragma once

#include <string>

#include "common/live_settings.h"

namespace quorvel {

// What a command reads of the window, and the few changes it makes to it: the live settings,
// the device list and the protection panel. The GUI binds these to its widgets; a face without
// a window holds them in memory (MemoryControls).
class Controls : public LiveSettings {
 public:
  // The device list Dev: selected item 0..4, or kNoSelection, and its edit text.
  virtual int SelectedDeviceIndex() = 0;
  virtual void SelectDevice(int index) = 0;
  virtual std::string DeviceEditText() = 0;

  // The protection panel: "Protection from HEX" (Prot_box) and the checked radio button,
  // 0..3 for Prot_1..Prot_4.
  virtual bool ProtectionFromHexChecked() = 0;
  virtual int CheckedProtectionLevel() = 0;
  virtual void EnableProtectionFromHex() = 0;
};

}  // namespace quorvel
