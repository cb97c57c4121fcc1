#pragma once

#include "common/live_settings.h"

namespace quorvel {

// The live settings held in plain memory, for the command line and anything else without
// controls. Starts as the dialog does: COM1, 57600 bit/s, both options checked.
class MemoryLiveSettings : public LiveSettings {
 public:
  int PortSelection() override { return port_; }
  void SetPortSelection(int item) override;
  int SpeedSelection() override { return speed_; }
  void SetSpeedSelection(int item) override;

  bool AutoReloadChecked() override { return autoReload_; }
  void SetAutoReloadChecked(bool checked) override { autoReload_ = checked; }
  bool AutoVerifyChecked() override { return autoVerify_; }
  void SetAutoVerifyChecked(bool checked) override { autoVerify_ = checked; }

 private:
  int port_ = 0;
  int speed_ = 1;
  bool autoReload_ = true;
  bool autoVerify_ = true;
};

}  // namespace quorvel
