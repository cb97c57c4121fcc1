#include "hex_preview.h"

#include "common/display.h"
#include "common/memory_controls.h"
#include "hexfile/flash_image.h"
#include "hexfile/hex_file_summary.h"
#include "hexfile/hex_loader.h"

namespace quorvel::station {

namespace {

// The loader's messages, kept instead of shown: the preview is no command of its own.
class PreviewPanel : public Display {
 public:
  std::vector<std::string> messages;
  void ShowMessage(const Message& message) override { messages.push_back(message.text); }
  void SetStatusText(std::string_view) override {}
  void SetProgressMax(int) override {}
  void SetProgressPosition(int) override {}
};

}  // namespace

HexPreview PreviewHexFile(const std::string& path) {
  ImageState image;
  PreviewPanel panel;
  MemoryControls controls;
  const LoadResult result = LoadHexFile(image, panel, controls, path);
  HexPreview preview;
  preview.loaded = result.Loaded();
  if (preview.loaded) {
    preview.lines = HexFileSummary(image, result);
  } else {
    preview.lines = panel.messages;
    if (!result.problem.empty()) preview.lines.push_back(result.problem);
  }
  return preview;
}

}  // namespace quorvel::station
