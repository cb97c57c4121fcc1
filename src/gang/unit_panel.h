#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/panel.h"
#include "settings/memory_live_settings.h"

namespace quorvel::gang {

// What one unit of a gang run shows, as it happens. Called from that unit's worker thread;
// an implementation shared by several units does its own locking.
class UnitObserver {
 public:
  virtual ~UnitObserver() = default;
  virtual void OnStatus(int unit, std::string_view text) = 0;
  virtual void OnProgress(int unit, int position, int max) = 0;
  virtual void OnMessage(int unit, std::string_view text, std::string_view caption) = 0;
};

// One unit's window on a production line: the controls a command reads, held in memory, and
// everything it shows passed on to the observer under the unit's number. Each unit has its
// own, so no two units share a control.
class UnitPanel : public Panel {
 public:
  struct Message {
    std::string text;
    std::string caption;
  };

  UnitPanel(int unit, UnitObserver& observer) : unit_(unit), observer_(observer) {}

  void SetProtection(bool fromHex, int level) {
    protectionFromHex_ = fromHex;
    protectionLevel_ = level;
  }
  const std::vector<Message>& Messages() const { return messages_; }

  int PortSelection() override { return live_.PortSelection(); }
  void SetPortSelection(int item) override { live_.SetPortSelection(item); }
  int SpeedSelection() override { return live_.SpeedSelection(); }
  void SetSpeedSelection(int item) override { live_.SetSpeedSelection(item); }
  bool AutoReloadChecked() override { return live_.AutoReloadChecked(); }
  void SetAutoReloadChecked(bool checked) override { live_.SetAutoReloadChecked(checked); }
  bool AutoVerifyChecked() override { return live_.AutoVerifyChecked(); }
  void SetAutoVerifyChecked(bool checked) override { live_.SetAutoVerifyChecked(checked); }

  void ShowMessage(std::string_view text, std::string_view caption) override;
  void SetStatusText(std::string_view text) override { observer_.OnStatus(unit_, text); }
  void SetProgressMax(int max) override;
  void SetProgressPosition(int position) override;
  int SelectedDeviceIndex() override { return deviceIndex_; }
  void SelectDevice(int index) override { deviceIndex_ = index; }
  std::string DeviceEditText() override { return deviceEditText_; }
  bool ProtectionFromHexChecked() override { return protectionFromHex_; }
  int CheckedProtectionLevel() override { return protectionLevel_; }
  void EnableProtectionFromHex() override {}
  void SetCaption(std::string_view) override {}
  void SetMainWindowEnabled(bool) override {}
  void StopIdleTimer() override {}
  void StartIdleTimer() override {}
  void ShowFirmwareProgress() override {}
  void SetFirmwareProgress(int) override {}
  void CloseFirmwareProgress() override {}

 private:
  int unit_;
  UnitObserver& observer_;
  MemoryLiveSettings live_;
  std::vector<Message> messages_;
  int progressMax_ = 100;
  // As the window starts: no item selected, the edit showing the largest chip.
  int deviceIndex_ = kNoSelection;
  std::string deviceEditText_ = "CY8C27243";
  bool protectionFromHex_ = false;
  int protectionLevel_ = 0;
};

}  // namespace quorvel::gang
