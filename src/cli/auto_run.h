#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "auto_display.h"
#include "commands.h"
#include "program_face.h"
#include "program_run.h"
#include "simulated_operator.h"

namespace quorvel::cli {

// `program --auto`: every unit armed, each chip programmed as it is inserted, shown on a
// board (stderr) or as JSON lines (stdout), each chip's CSV row as it is recorded, then each
// unit's counts on stdout. The exit status is that of the first chip that failed (0 when every
// chip passed), 128 + the signal when one stopped the run. With --simulate a simulated operator
// puts chips in and takes them out.
class AutoFace : public ProgramFace, private production::RunObserver {
 public:
  AutoFace(Context& context, const ProgramRequest& request, std::vector<std::string> ports,
           std::vector<sim::SimServer*> simulatedUnits, std::optional<std::uint16_t> fileChecksum,
           std::string records);
  ~AutoFace() override;

  production::RunObserver& Observer() override { return *this; }
  void Started() override;
  void Finish(const production::RunSummary& summary, int signal) override;

 private:
  void OnUnitChanged(int unit, const production::UnitView& view) override;
  void OnResult(int unit, const production::ChipOutcome& outcome) override;
  std::string Heading() const;

  Context& context_;
  const ProgramRequest& request_;
  const std::vector<std::string> ports_;
  const std::optional<std::uint16_t> fileChecksum_;
  const std::string records_;
  std::vector<sim::SimServer*> simulatedUnits_;
  std::unique_ptr<AutoDisplay> board_;
  std::unique_ptr<AutoJsonDisplay> json_;
  std::unique_ptr<sim::SimulatedOperator> operator_;
  std::mutex mutex_;
  OutcomeKind firstFailure_ = OutcomeKind::Success;
  int stopped_ = 0;
  std::vector<bool> unreachable_;  // by unit: it went offline during the run
};

}  // namespace quorvel::cli
