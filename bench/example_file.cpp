/*
 * Writes the example hex image for one chip into a fresh temporary folder and loads it straight
 * back, so one object offers both a file that a child process can open and the parsed image.
 * Construction throws at the first step that fails.
 */
#include "example_file.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "example_image.h"
#include "hexfile/hex_loader.h"
#include "recording_panel.h"

namespace quorvel::bench {

ExampleFile::ExampleFile(sim::Chip chip) {
  // mkdtemp replaces the X's in place, so the pattern has to be a writable array.
  char pattern[] = "/tmp/quorvel-bench-XXXXXX";
  if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  folder = pattern;
  hexPath = (folder / "image.hex").string();
  const auto& images = examples::ExampleImages();
  const auto example = std::find_if(images.begin(), images.end(), [&](const auto& image) {
    return image.chip == sim::ChipName(chip);
  });
  if (example == images.end()) throw std::runtime_error("no example for " + sim::ChipName(chip));
  { std::ofstream(hexPath, std::ios::binary) << examples::BuildExampleHex(*example); }
  // The stream above was a temporary, so the file is already flushed and closed when the loader
  // opens it.
  testing::RecordingPanel panel;
  if (!LoadHexFile(image, panel, panel, hexPath).Loaded()) throw std::runtime_error("example does not load");
}

std::vector<std::string> ExampleFile::Environment() const {
  return {"XDG_CONFIG_HOME=" + (folder / "config").string()};
}

ExampleFile::~ExampleFile() {
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

}  // namespace quorvel::bench
