#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "hexfile/flash_image.h"
#include "hexfile/hex_loader.h"
#include "hexfile/hex_record_reader.h"
#include "job.h"

namespace quorvel::jobs {

// A HEX file's text as a job keeps it, so that a reviewer can diff it line by line: its
// lines without their ends, and the one line end they all have.
struct ImageLines {
  std::vector<std::string> lines;
  LineEnding ending = LineEnding::CrLf;
};

// The lines of `text`, or why it cannot be kept as lines: every line must end in the same
// line end (CR LF or LF, the last line too) and hold printable ASCII only, as a HEX file does.
std::variant<ImageLines, std::string> SplitImageText(std::string_view text);

// The text again, byte for byte.
std::string JoinImageLines(const ImageLines& lines);

// Loads the job's image as Load HEX loads a file, without a word: into FlashImage,
// ProtectionBytes and FileChecksum, with HexFilePath its file name.
LoadResult LoadJobImage(const JobImage& job, ImageState& image);

}  // namespace quorvel::jobs
