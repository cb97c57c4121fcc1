/*
 * Turns a hex file, or bytes already read, into the image a run programs, and lists what makes
 * that image unfit. A file that can be read continues through LoadRunImageFromBytes, so both
 * sources are parsed alike. The loader's messages are collected in the RunImage, and a failed read
 * leaves its outcome and one message there too.
 */
#include "run_image.h"

#include <variant>

#include "common/memory_controls.h"
#include "common/terminal_text.h"
#include "file_digest.h"
#include "hexfile/hex_codec.h"

namespace quorvel::production {

namespace {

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
  return image.FileChecksumWord();
}

// Tests the flag, not the bytes: an empty file that was read still has a digest. The hash is
// computed anew on each call.
std::string RunImage::Sha256() const { return read ? Sha256Hex(bytes) : std::string(); }

RunImage LoadRunImageFromBytes(const std::string& name, const std::string& bytes) {
  RunImage run;
  run.path = name;
  run.read = true;
  run.bytes = bytes;
  KeptMessages said(run.messages);
  MemoryControls controls;
  run.load = LoadHexBytes(run.image, said, controls, name, run.bytes);
  return run;
}

RunImage LoadRunImage(const std::string& path) {
  const std::variant<std::string, LoadOutcome> read = ReadWholeHexFile(path);
  if (const std::string* bytes = std::get_if<std::string>(&read)) return LoadRunImageFromBytes(path, *bytes);
  RunImage run;
  run.path = path;
  run.image.HexFilePath = path;
  run.load.outcome = std::get<LoadOutcome>(read);
  run.messages.push_back(ReadRefusal(run.load.outcome));
  return run;
}

std::vector<std::string> ImageProblems(const std::string& path, const ImageState& image,
                                       const LoadResult& load) {
  std::vector<std::string> problems;
  const std::string name = EscapeForTerminal(path);
  if (load.dataRecords == 0)
    problems.push_back(name + " holds no data records: there is nothing in it to program");
  const std::uint16_t recorded = image.FileChecksumWord();
  // Skipped without data records, so a file gets one problem at most. A record of 0x1234 over data
  // adding up to 0x1235 is reported here.
  if (load.dataRecords > 0 && recorded != load.dataSum)
    problems.push_back(name + ": its checksum record says " + ChecksumText(recorded) +
                       " but its data add up to " + ChecksumText(load.dataSum) +
                       "; Program would write the chip and then end in \"Checksum error\"");
  return problems;
}

std::vector<std::string> ImageProblems(const RunImage& run) {
  // Empty here does not mean fit: a caller must check Loaded() as well.
  if (!run.Loaded()) return {};
  return ImageProblems(run.path, run.image, run.load);
}

}  // namespace quorvel::production
