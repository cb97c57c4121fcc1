#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/display.h"
#include "common/memory_controls.h"

namespace quorvel::testing {

// A display that records every call in order, on the real in-memory controls, so a test can
// set up the window as a user would and then assert what a command showed and when. The device
// list behaves as the window's does: selecting an item shows its name, typing over it leaves
// no item selected.
class RecordingPanel : public Display, public MemoryControls {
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

  // The main window, as the commands leave it.
  bool windowEnabled = true;
  bool timerRunning = false;

  // The user picks an item of the device list before a command runs: not a call to record.
  void UserSelectsDevice(int index) { MemoryControls::SelectDevice(index); }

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

  // Controls: the two changes a command makes to them are recorded too.
  void SelectDevice(int index) override {
    MemoryControls::SelectDevice(index);
    Record(Kind::SelectDevice, {}, {}, index);
  }
  void EnableProtectionFromHex() override {
    MemoryControls::EnableProtectionFromHex();
    Record(Kind::EnableProtectionFromHex);
  }

  // Display
  void ShowMessage(const Message& message) override {
    Record(Kind::Message, message.text, message.caption, 0, message.kind);
  }
  void SetStatusText(std::string_view text) override { Record(Kind::Status, std::string(text)); }
  void SetProgressMax(int max) override { Record(Kind::ProgressMax, {}, {}, max); }
  void SetProgressPosition(int position) override { Record(Kind::Progress, {}, {}, position); }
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
