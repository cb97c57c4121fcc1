#pragma once

namespace quorvel {

// The live copies of the settings: the port and speed selections of the Serial Port dialog
// and the checks of "Auto Reload" and "Auto Verify". conf.inf is their stored copy. The GUI
// binds these to its controls; the CLI and the tests keep them in memory.
class LiveSettings {
 public:
  static constexpr int kNoSelection = -1;
  static constexpr int kPortCount = 8;   // "COM1".."COM8"
  static constexpr int kSpeedCount = 3;  // 38400, 57600, 115200

  virtual ~LiveSettings() = default;

  // Selected item of the port list, 0..7, or kNoSelection.
  virtual int PortSelection() = 0;
  // An item the list does not have (8, say) leaves no entry selected.
  virtual void SetPortSelection(int item) = 0;
  // Selected item of the speed list, 0..2, or kNoSelection.
  virtual int SpeedSelection() = 0;
  virtual void SetSpeedSelection(int item) = 0;

  virtual bool AutoReloadChecked() = 0;
  virtual void SetAutoReloadChecked(bool checked) = 0;
  virtual bool AutoVerifyChecked() = 0;
  virtual void SetAutoVerifyChecked(bool checked) = 0;
};

}  // namespace quorvel
