#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "gang_display.h"
#include "program_face.h"
#include "unit_result.h"

namespace quorvel::cli {

// Several units programmed at once (or one with --log or --json): each unit's progress as it
// goes (on stderr, or JSON lines on stdout), then a table of their results on stdout and the
// production log's rows. The exit status is that of the first unit that failed, in the order
// the ports were given.
class GangFace : public ProgramFace, private production::RunObserver {
 public:
  GangFace(Context& context, std::vector<std::string> ports, std::string logPath,
           std::string file, std::optional<std::uint16_t> fileChecksum, bool json);

  production::RunObserver& Observer() override { return *this; }
  void Finish(const production::RunSummary& summary, int signal) override;

 private:
  void OnStatus(int unit, std::string_view text) override;
  void OnProgress(int unit, int position, int max) override;
  void OnResult(int unit, const production::ChipOutcome& outcome) override;

  Context& context_;
  const std::vector<std::string> ports_;
  const std::string logPath_;
  const std::string file_;
  const std::optional<std::uint16_t> fileChecksum_;
  std::unique_ptr<GangDisplay> board_;
  std::unique_ptr<GangJsonDisplay> json_;
  std::mutex mutex_;
  std::vector<std::optional<UnitResult>> results_;  // by unit
};

}  // namespace quorvel::cli
