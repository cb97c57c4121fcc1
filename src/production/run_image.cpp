/*
 * Loads the hex image a run programs and judges whether it is fit for programming. Both loaders
 * share one path: the bytes are kept in a RunImage, LoadHexBytes parses that kept copy into the
 * image state, and its messages are collected instead of displayed. A file that cannot be read
 * still yields a RunImage, with read false and one message in it. ImageProblems then compares the
 * checksum record of a loaded image with the sum of its data.
 */
#include "run_image.h"

#include <unistd.h>

#include <cerrno>
#include <optional>

#include "common/memory_controls.h"
#include "common/system_texts.h"
#include "common/terminal_text.h"
#include "file_digest.h"
#include "files/regular_file.h"
#include "hexfile/hex_codec.h"

namespace quorvel::production {

namespace {

// Far more than the largest image's file; a bigger file is no image of ours.
constexpr std::size_t kMostBytes = 16 << 20;

// The whole of a regular file, read once; nothing when it cannot be opened or read, is no
// regular file (a FIFO or device would block or never end), or is too big to be an image.
std::optional<std::string> ReadWholeFile(const std::string& path) {
  const UniqueFd fd = OpenRegularFile(path);
  if (!fd.Valid()) return std::nullopt;
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    // A signal can interrupt the read before a byte arrives; that is no failure, so the read is
    // tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
    // Checked after each chunk, so the bytes held pass the limit by at most one 64 KiB buffer,
    // even when the file grows during the read.
    if (bytes.size() > kMostBytes) return std::nullopt;
  }
}

// Keeps what the loader says.
class KeptMessages : public Display {
 public:
  explicit KeptMessages(std::vector<Message>& messages) : messages_(messages) {}
  void ShowMessage(const Message& message) override { messages_.push_back(message); }
  void SetStatusText(std::string_view) override {}
  void SetProgressMax(int) override {}
  void SetProgressPosition(int) override {}

 private:
  std::vector<Message>& messages_;
};

}  // namespace

std::uint16_t RunImage::FileChecksum() const {
  // The record is kept high byte first: 0x12, 0x34 gives 0x1234.
  return static_cast<std::uint16_t>(image.FileChecksum[0] << 8 | image.FileChecksum[1]);
}

std::string RunImage::Sha256() const { return read ? Sha256Hex(bytes) : std::string(); }

RunImage LoadRunImageFromBytes(const std::string& name, const std::string& bytes) {
  RunImage run;
  run.path = name;
  run.read = true;
  run.bytes = bytes;
  // Holds a reference to run.messages, so what the loader says lands in the result.
  KeptMessages said(run.messages);
  MemoryControls controls;
  run.load = LoadHexBytes(run.image, said, controls, name, run.bytes);
  return run;
}

RunImage LoadRunImage(const std::string& path) {
  if (const std::optional<std::string> bytes = ReadWholeFile(path))
    return LoadRunImageFromBytes(path, *bytes);
  RunImage run;
  run.path = path;
  run.image.HexFilePath = path;
  run.messages.push_back(texts::kFileNotSelected);
  return run;
}

std::vector<std::string> ImageProblems(const std::string& path, const ImageState& image,
                                       const LoadResult& load) {
  std::vector<std::string> problems;
  const std::string name = EscapeForTerminal(path);
  if (load.dataRecords == 0)
    problems.push_back(name + " holds no data records: there is nothing in it to program");
  const std::uint16_t recorded =
      static_cast<std::uint16_t>(image.FileChecksum[0] << 8 | image.FileChecksum[1]);
  // Without data records the problem above says enough, so the sums are compared only when there
  // are some.
  if (load.dataRecords > 0 && recorded != load.dataSum)
    problems.push_back(name + ": its checksum record says " + ChecksumText(recorded) +
                       " but its data add up to " + ChecksumText(load.dataSum) +
                       "; Program would write the chip and then end in \"Checksum error\"");
  return problems;
}

std::vector<std::string> ImageProblems(const RunImage& run) {
  // An image that did not load gives an empty list too, so an empty list means fit only together
  // with Loaded().
  if (!run.Loaded()) return {};
  return ImageProblems(run.path, run.image, run.load);
}

}  // namespace quorvel::production
