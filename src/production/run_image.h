#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/outcome.h"
#include "hexfile/flash_image.h"
#include "hexfile/hex_loader.h"

namespace quorvel::production {

// The file a run programs, read once: the bytes every unit programs, the SHA-256 the records
// keep and the checksum record the chips are compared with all come from the same read, so
// the records can never name another file than the one programmed.
struct RunImage {
  std::string path;   // as the user gave it
  bool read = false;  // whether the file could be read at all
  std::string bytes;  // as read: their digest is taken beside the exchanges, for the records
  ImageState image;    // as Load HEX leaves it
  LoadResult load;
  std::vector<Message> messages;  // what loading said, as Load HEX shows it

  bool Loaded() const { return load.Loaded(); }
  std::uint16_t FileChecksum() const;
  // Of the bytes read, lower-case hex; empty when none could be read.
  std::string Sha256() const;
};

// Reads the regular file `path` once (ReadWholeHexFile) and loads it as Load HEX does.
RunImage LoadRunImage(const std::string& path);
// The same from bytes already read (a job holds its image itself); `name` stands for the path.
RunImage LoadRunImageFromBytes(const std::string& name, const std::string& bytes);

// What is wrong with an image that loaded, for programming chips from it: no data records
// (Program would erase the chip for nothing), or a checksum record that is not the sum of the
// data (Program would erase and write the chip, then end in "Checksum error"). One line each,
// naming the file (escaped for a terminal); none when it is fit.
std::vector<std::string> ImageProblems(const std::string& path, const ImageState& image,
                                       const LoadResult& load);
std::vector<std::string> ImageProblems(const RunImage& image);

}  // namespace quorvel::production
