#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "hexfile/flash_image.h"
#include "unit_model.h"

namespace quorvel::bench {

// The example image for a chip as a HEX file for quorvel-cli, in a private folder of its own
// (the CLI's working folder, and its settings folder, where its records go), and what the file
// loads to, for the floor's script. The folder goes with everything in it.
struct ExampleFile {
  explicit ExampleFile(sim::Chip chip);  // throws std::runtime_error
  ~ExampleFile();
  ExampleFile(const ExampleFile&) = delete;
  ExampleFile& operator=(const ExampleFile&) = delete;

  // For the CLI: its settings folder in `folder`, so that the bench's runs are recorded there,
  // never in the user's own production records.
  std::vector<std::string> Environment() const;

  std::filesystem::path folder;
  std::string hexPath;
  ImageState image;
};

}  // namespace quorvel::bench
