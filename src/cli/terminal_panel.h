#pragma once

#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

#include "common/panel.h"
#include "settings/memory_live_settings.h"

namespace quorvel::cli {

// The panel on a terminal. A message box becomes a line of text: error boxes (captions
// "Error!" and "Error") on the error stream, others on the output stream. The first error
// decides the exit status. The controls the commands read (device list, protection panel,
// live settings) are held in memory; the window-only calls do nothing.
// Calls may come from any thread; output lines never interleave.
class TerminalPanel : public Panel {
 public:
  using StatusSink = std::function<void(std::string_view text)>;
  using ProgressSink = std::function<void(int position, int max)>;

  TerminalPanel(std::ostream& out, std::ostream& err);

  // Quiet: status texts and success messages are not printed; errors always are.
  void SetQuiet(bool quiet) { quiet_ = quiet; }
  bool Quiet() const { return quiet_; }

  // Status texts go to the output stream, one a line, unless a sink takes them; progress
  // goes nowhere unless a sink takes it.
  void SetStatusSink(StatusSink sink);
  void SetProgressSink(ProgressSink sink);

  // Prints an error line that is not a message box of the core (usage, port details) and
  // records `code` as the exit status unless an earlier error set one.
  void Fail(int code, std::string_view text);
  // A further line under the last message, on the error stream; records nothing.
  void Note(std::string_view text);
  // A result line on the output stream, printed even when quiet.
  void Result(std::string_view text);

  int ExitCode() const;

  // The protection panel, as a command's options set it.
  void SetProtectionFromHexChecked(bool checked) { protectionFromHex_ = checked; }
  void SetCheckedProtectionLevel(int level) { protectionLevel_ = level; }
  bool ProtectionFromHexEnabled() const { return protectionFromHexEnabled_; }

  // LiveSettings
  int PortSelection() override { return live_.PortSelection(); }
  void SetPortSelection(int item) override { live_.SetPortSelection(item); }
  int SpeedSelection() override { return live_.SpeedSelection(); }
  void SetSpeedSelection(int item) override { live_.SetSpeedSelection(item); }
  bool AutoReloadChecked() override { return live_.AutoReloadChecked(); }
  void SetAutoReloadChecked(bool checked) override { live_.SetAutoReloadChecked(checked); }
  bool AutoVerifyChecked() override { return live_.AutoVerifyChecked(); }
  void SetAutoVerifyChecked(bool checked) override { live_.SetAutoVerifyChecked(checked); }

  // Panel
  void ShowMessage(std::string_view text, std::string_view caption) override;
  void SetStatusText(std::string_view text) override;
  void SetProgressMax(int max) override;
  void SetProgressPosition(int position) override;
  int SelectedDeviceIndex() override;
  void SelectDevice(int index) override;
  std::string DeviceEditText() override;
  bool ProtectionFromHexChecked() override { return protectionFromHex_; }
  int CheckedProtectionLevel() override { return protectionLevel_; }
  void EnableProtectionFromHex() override { protectionFromHexEnabled_ = true; }
  void SetCaption(std::string_view) override {}
  void SetMainWindowEnabled(bool) override {}
  void StopIdleTimer() override {}
  void StartIdleTimer() override {}
  void ShowFirmwareProgress() override {}
  void SetFirmwareProgress(int) override {}
  void CloseFirmwareProgress() override {}

 private:
  void PrintLine(std::ostream& stream, std::string_view text);
  void RecordExit(int code);

  std::ostream& out_;
  std::ostream& err_;
  mutable std::mutex mutex_;
  bool quiet_ = false;
  int exitCode_ = 0;
  StatusSink statusSink_;
  ProgressSink progressSink_;
  int progressMax_ = 100;

  MemoryLiveSettings live_;
  // The device list starts with the text "CY8C27243" and no item selected.
  int deviceIndex_ = kNoSelection;
  std::string deviceEditText_ = "CY8C27243";
  bool protectionFromHex_ = false;
  bool protectionFromHexEnabled_ = false;
  int protectionLevel_ = 0;
};

}  // namespace quorvel::cli
