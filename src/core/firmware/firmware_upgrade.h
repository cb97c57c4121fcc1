#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "common/display.h"
#include "core_state.h"

namespace quorvel {

// The firmware file while it is streamed: opened by the handshake, closed by the sender.
class FirmwareFile {
 public:
  explicit FirmwareFile(std::FILE* file) : file_(file) {}
  std::FILE* get() const { return file_.get(); }
  void Close() { file_.reset(); }

 private:
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> file_;
};

// The upgrade in three parts, so the GUI can run the dialog and the handshake on the UI
// thread and the sender on a worker:
//   PrepareFirmwareUpgrade   clears LinkFailed and stops the idle timer (before the dialog);
//   CancelFirmwareUpgrade    when the dialog is cancelled: restarts the idle timer, so the
//                            status bar does not keep its last text for good;
//   BeginFirmwareUpgrade     with the chosen file: shows the progress window, opens the file
//                            and puts the unit into upgrade mode. On a failed start it has
//                            already told the user, closed the window and restarted the timer,
//                            and returns nothing;
//   FirmwareSendLoop         sends the file line by line, closes the file and the window,
//                            reports the outcome and restarts the idle timer.
void PrepareFirmwareUpgrade(CoreState& core, Display& display);
void CancelFirmwareUpgrade(Display& display);
std::optional<FirmwareFile> BeginFirmwareUpgrade(CoreState& core, Display& display,
                                                 const std::string& path);
void FirmwareSendLoop(CoreState& core, Display& display, FirmwareFile& file);

}  // namespace quorvel
