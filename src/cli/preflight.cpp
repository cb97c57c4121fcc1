#include "preflight.h"

#include "common/display.h"
#include "common/memory_controls.h"
#include "common/terminal_text.h"
#include "hexfile/hex_codec.h"

namespace quorvel::cli {

namespace {

// Loads without a word: the units say it themselves.
class QuietPanel : public Display {
 public:
  void ShowMessage(const Message&) override {}
  void SetStatusText(std::string_view) override {}
  void SetProgressMax(int) override {}
  void SetProgressPosition(int) override {}
};

}  // namespace

std::vector<std::string> PreflightProblems(const std::string& path, const ImageState& image,
                                           const LoadResult& result) {
  std::vector<std::string> problems;
  const std::string name = EscapeForTerminal(path);
  if (result.dataRecords == 0)
    problems.push_back(name + " holds no data records: there is nothing in it to program");
  const std::uint16_t recorded =
      static_cast<std::uint16_t>(image.FileChecksum[0] << 8 | image.FileChecksum[1]);
  if (result.dataRecords > 0 && recorded != result.dataSum)
    problems.push_back(name + ": its checksum record says " + ChecksumText(recorded) +
                       " but its data add up to " + ChecksumText(result.dataSum) +
                       "; Program would write the chip and then end in \"Checksum error\"");
  return problems;
}

bool ShowPreflightProblems(Context& context, const std::vector<std::string>& problems, bool force,
                           const std::string& refusal) {
  TerminalDisplay& panel = context.panel();
  for (const std::string& problem : problems) {
    if (force)
      panel.Note(problem + " (--force: going on)");
    else
      panel.Fail(OutcomeKind::File, problem);
  }
  if (problems.empty() || force) return true;
  panel.Note(refusal + ". --force goes on all the same.");
  return false;
}

bool PreflightFileForUnits(Context& context, const std::string& path, bool force) {
  QuietPanel quiet;
  MemoryControls controls;
  ImageState image;
  const LoadResult result = LoadHexFile(image, quiet, controls, path);
  if (!result.Loaded()) return true;  // each unit reports its own load
  return ShowPreflightProblems(context, PreflightProblems(path, image, result), force,
                               "No unit was touched");
}

}  // namespace quorvel::cli
