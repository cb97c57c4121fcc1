/*
 * Converts between a HEX file's bytes and the list of lines a job stores, and loads a stored image
 * into an ImageState. SplitImageText refuses a text that JoinImageLines could not rebuild byte for
 * byte, so a SHA-256 taken over the text survives the round trip. The first line's end sets the
 * ending that the other lines are held to.
 */
#include "job_image.h"

#include <sstream>

#include "common/display.h"
#include "common/memory_controls.h"

namespace quorvel::jobs {

namespace {

std::string_view LineEnd(LineEnding ending) { return ending == LineEnding::CrLf ? "\r\n" : "\n"; }

// Loads without a word: whoever uses the image says what is wrong with it.
class QuietDisplay : public Display {
 public:
  void ShowMessage(const Message&) override {}
  void SetStatusText(std::string_view) override {}
  void SetProgressMax(int) override {}
  void SetProgressPosition(int) override {}
};

}  // namespace

std::variant<ImageLines, std::string> SplitImageText(std::string_view text) {
  if (text.empty()) return std::string("it is empty");
  ImageLines result;
  const std::size_t firstFeed = text.find('\n');
  result.ending = firstFeed != std::string_view::npos && firstFeed > 0 && text[firstFeed - 1] == '\r'
                      ? LineEnding::CrLf
                      : LineEnding::Lf;
  const std::string_view end = LineEnd(result.ending);
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t feed = text.find('\n', at);
    const std::size_t number = result.lines.size() + 1;
    if (feed == std::string_view::npos)
      return "line " + std::to_string(number) + " has no line end";
    const std::size_t lineEnd = feed + 1 - end.size();
    // In an LF text, a line ending in CR LF is refused here as a mixed line end and not below as
    // an unprintable byte.
    if (feed + 1 < at + end.size() || text.substr(lineEnd, end.size()) != end ||
        (result.ending == LineEnding::Lf && lineEnd > at && text[lineEnd - 1] == '\r'))
      return "line " + std::to_string(number) + " ends otherwise than the first line";
    const std::string_view line = text.substr(at, lineEnd - at);
    // Where char is signed, bytes from 0x80 up are negative and fail the lower bound; where it is
    // unsigned, they fail the upper one.
    for (const char c : line)
      if (c < 0x20 || c > 0x7e)
        return "line " + std::to_string(number) + " holds a byte that is no printable ASCII";
    result.lines.emplace_back(line);
    at = feed + 1;
  }
  return result;
}

std::string JoinImageLines(const ImageLines& lines) {
  const std::string_view end = LineEnd(lines.ending);
  std::string text;
  for (const std::string& line : lines.lines) (text += line) += end;
  return text;
}

LoadResult LoadJobImage(const JobImage& job, ImageState& image) {
  QuietDisplay quiet;
  MemoryControls controls;
  image.HexFilePath = job.fileName;
  std::istringstream file(job.text);
  return LoadHexStream(image, quiet, controls, file);
}

}  // namespace quorvel::jobs
