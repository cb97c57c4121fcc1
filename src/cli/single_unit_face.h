#pragma once

#include <memory>
#include <string>

#include "commands.h"
#include "program_face.h"
#include "progress_display.h"

namespace quorvel::cli {

// One unit, shown as the desktop's Program shows it: the status texts and the progress bar on
// stderr as they come, the messages once the result is kept (the success message on stdout),
// then where a verify differed, why the port did not open, or where a stop ended it.
class SingleUnitFace : public ProgramFace, private production::RunObserver {
 public:
  explicit SingleUnitFace(Context& context) : context_(context) {}

  production::RunObserver& Observer() override { return *this; }
  void Finish(const production::RunSummary& summary, int signal) override;

 private:
  Display* CommandDisplay(int unit, const DeviceState& device) override;
  void OnResult(int unit, const production::ChipOutcome& outcome) override;

  Context& context_;
  std::unique_ptr<ProgressDisplay> progress_;
  std::string stoppedAt_;  // where a stop ended the chip
};

}  // namespace quorvel::cli
