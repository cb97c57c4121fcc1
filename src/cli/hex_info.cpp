#include "hex_info.h"

#include "common/memory_controls.h"
#include "hexfile/hex_file_summary.h"
#include "run_image.h"

namespace quorvel::cli {

InfoResult Info(const InfoRequest& request, Display& display) {
  // The file is only looked at: nothing the load sets outlives the answer.
  ImageState image;
  MemoryControls controls;
  InfoResult result;
  result.load = LoadWholeHexFile(image, display, controls, request.file);
  if (!result.load.Loaded()) return result;
  result.summary = HexFileSummary(image, result.load);
  result.problems = production::ImageProblems(request.file, image, result.load);
  return result;
}

}  // namespace quorvel::cli
