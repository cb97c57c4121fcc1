#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/panel.h"

namespace quorvel::testing {

// A panel that records every call in order and holds the controls' state in plain fields,
// so a test can set up the window and then assert what a command showed and when.
class RecordingPanel : public Panel {
 public:
  enum class Kind {
    Message, Status, ProgressMax, Progress, SelectDevice, EnableProtectionFromHex, Caption,
    WindowEnabled, TimerStopped, TimerStarted, FirmwareShown, FirmwareProgress, FirmwareClosed,
  };
  struct Event {
    Kind kind;
    std::string text{};     // message text, status text, caption
    std::string caption{};  // message caption
    int value = 0;        // progress, device index, enabled flag
    OutcomeKind outcome = OutcomeKind::Success;  // message kind
  };

  // The controls, as a test sets them up.
  int portSelection = 0;
  int speedSelection = 1;
  bool autoReload = true;
  bool autoVerify = true;
  int deviceIndex = kNoSelection;
  std::string deviceEditText = "CY8C27243";
  bool protectionFromHex = false;
  bool protectionFromHexEnabled = false;
  int protectionLevel = 0;
  bool windowEnabled = true;
  bool timerRunning = false;

  std::vector<Event> Events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<Event> EventsOf(Kind kind) const {
    std::lock_guard lock(mutex_);
    std::vector<Event> out;
    for (const auto& e : events_)
      if (e.kind == kind) out.push_back(e);
    return out;
  }
  // "text / caption" of every message, in order.
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const auto& e : EventsOf(Kind::Message)) out.push_back(e.text + " / " + e.caption);
    return out;
  }
  std::vector<std::string> StatusTexts() const {
    std::vector<std::string> out;
    for (const auto& e : EventsOf(Kind::Status)) out.push_back(e.text);
    return out;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

  int PortSelection() override { return portSelection; }
  void SetPortSelection(int item) override {
    portSelection = (item >= 0 && item < kPortCount) ? item : kNoSelection;
  }
  int SpeedSelection() override { return speedSelection; }
  void SetSpeedSelection(int item) override {
    speedSelection = (item >= 0 && item < kSpeedCount) ? item : kNoSelection;
  }
  bool AutoReloadChecked() override { return autoReload; }
  void SetAutoReloadChecked(bool checked) override { autoReload = checked; }
  bool AutoVerifyChecked() override { return autoVerify; }
  void SetAutoVerifyChecked(bool checked) override { autoVerify = checked; }

  void ShowMessage(const Message& message) override {
    Record(Kind::Message, message.text, message.caption, 0, message.kind);
  }
  void SetStatusText(std::string_view text) override { Record(Kind::Status, std::string(text)); }
  void SetProgressMax(int max) override { Record(Kind::ProgressMax, {}, {}, max); }
  void SetProgressPosition(int position) override { Record(Kind::Progress, {}, {}, position); }
  int SelectedDeviceIndex() override { return deviceIndex; }
  void SelectDevice(int index) override {
    deviceIndex = index;
    Record(Kind::SelectDevice, {}, {}, index);
  }
  std::string DeviceEditText() override { return deviceEditText; }
  bool ProtectionFromHexChecked() override { return protectionFromHex; }
  int CheckedProtectionLevel() override { return protectionLevel; }
  void EnableProtectionFromHex() override {
    protectionFromHexEnabled = true;
    Record(Kind::EnableProtectionFromHex);
  }
  void SetCaption(std::string_view caption) override { Record(Kind::Caption, std::string(caption)); }
  void SetMainWindowEnabled(bool enabled) override {
    windowEnabled = enabled;
    Record(Kind::WindowEnabled, {}, {}, enabled ? 1 : 0);
  }
  void StopIdleTimer() override {
    timerRunning = false;
    Record(Kind::TimerStopped);
  }
  void StartIdleTimer() override {
    timerRunning = true;
    Record(Kind::TimerStarted);
  }
  void ShowFirmwareProgress() override { Record(Kind::FirmwareShown); }
  void SetFirmwareProgress(int position) override { Record(Kind::FirmwareProgress, {}, {}, position); }
  void CloseFirmwareProgress() override { Record(Kind::FirmwareClosed); }

 private:
  void Record(Kind kind, std::string text = {}, std::string caption = {}, int value = 0,
              OutcomeKind outcome = OutcomeKind::Success) {
    std::lock_guard lock(mutex_);
    events_.push_back(Event{kind, std::move(text), std::move(caption), value, outcome});
  }
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

}  // namespace quorvel::testing
