#pragma once

#include <filesystem>
#include <string>

#include "hexfile/flash_image.h"
#include "unit_model.h"

namespace quorvel::bench {

// The example image for a chip as a HEX file for quorvel-cli, in a private folder of its own
// (the CLI's working folder, where its records go), and what the file loads to, for the floor's
// script. The folder goes with everything in it.
struct ExampleFile {
  explicit ExampleFile(sim::Chip chip);  // throws std::runtime_error
  ~ExampleFile();
  ExampleFile(const ExampleFile&) = delete;
  ExampleFile& operator=(const ExampleFile&) = delete;

  std::filesystem::path folder;
  std::string hexPath;
  ImageState image;
};

}  // namespace quorvel::bench
