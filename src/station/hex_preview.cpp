#include "hex_preview.h"

#include <cstdio>

#include "common/device_table.h"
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
  const LoadResult result = LoadWholeHexFile(image, panel, controls, path);
  HexPreview preview;
  preview.loaded = result.Loaded();
  if (preview.loaded) {
    preview.lines = HexFileSummary(image, result);
    for (const DeviceEntry& entry : DeviceTable)
      if (entry.blocks == result.dataRecords) preview.chip = std::string(entry.name);
    char checksum[8];
    std::snprintf(checksum, sizeof checksum, "%02x%02x", image.FileChecksum[0], image.FileChecksum[1]);
    preview.checksum = checksum;
  } else {
    preview.lines = panel.messages;
    if (!result.problem.empty()) preview.lines.push_back(result.problem);
  }
  return preview;
}

}  // namespace quorvel::station
