#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvel::examples {

// One bundled example: the chip it is built for, its file name in examples/, and the HEX text
// our own writer produces for it.
struct ExampleImage {
  std::string_view chip;
  std::string_view fileName;
};

const std::vector<ExampleImage>& ExampleImages();

// The file text of an example, written by the same code as Save HEX.
std::string BuildExampleHex(const ExampleImage& example);

}  // namespace quorvel::examples
