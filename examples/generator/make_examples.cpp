// Writes the bundled example images into the folder given, one per chip.
#include <fstream>
#include <iostream>
#include <string>

#include "example_image.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: quorvel-make-examples FOLDER\n";
    return 2;
  }
  for (const auto& example : quorvel::examples::ExampleImages()) {
    const std::string path = std::string(argv[1]) + "/" + std::string(example.fileName);
    // Binary mode keeps the line ends exactly as BuildExampleHex made them on every platform.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << quorvel::examples::BuildExampleHex(example);
    // Flushing first brings buffered write errors to light, and a failed open shows here too.
    // Files written before the failure stay.
    if (!file.flush()) {
      std::cerr << "cannot write " << path << "\n";
      return 1;
    }
    std::cout << path << "\n";
  }
  return 0;
}
