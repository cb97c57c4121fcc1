#pragma once

#include <string_view>

#include "common/outcome.h"

namespace quorvel {

// What a command shows, in the order the user must see it. The GUI shows it with widgets
// (forwarding calls made on a worker thread to the UI thread, in order), the CLI on a terminal,
// a gang unit to its observer, the tests to a recorder. Every face has messages, a status text
// and a progress bar; the rest belongs to the main window, and a face without one leaves it be.
class Display {
 public:
  virtual ~Display() = default;

  // A modal box with only an OK button; returns once the user has dismissed it.
  virtual void ShowMessage(const Message& message) = 0;

  // Panel 0 of the status bar.
  virtual void SetStatusText(std::string_view text) = 0;

  // ProgressBar1 (minimum 0).
  virtual void SetProgressMax(int max) = 0;
  virtual void SetProgressPosition(int position) = 0;

  // The main window: caption, enabled state and the idle timer Timer1.
  virtual void SetCaption(std::string_view) {}
  virtual void SetMainWindowEnabled(bool) {}
  virtual void StopIdleTimer() {}
  virtual void StartIdleTimer() {}

  // The firmware upgrade window and its progress bar (0..500).
  virtual void ShowFirmwareProgress() {}
  virtual void SetFirmwareProgress(int) {}
  virtual void CloseFirmwareProgress() {}
};

}  // namespace quorvel
