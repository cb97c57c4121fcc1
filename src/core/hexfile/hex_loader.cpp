#include "hexfile/hex_loader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#include <sstream>

#include "common/system_texts.h"
#include "files/regular_file.h"
#include "hexfile/hex_caption.h"
#include "hexfile/hex_codec.h"
#include "hexfile/hex_layout.h"

namespace quorvel {

namespace {

std::uint16_t SumOfBlocks(const ImageState& image, int blocks) {
  std::uint16_t sum = 0;
  for (int i = 0; i < blocks * kBlockSize; ++i)
    sum = static_cast<std::uint16_t>(sum + image.FlashImage[i]);
  return sum;
}

// The block the next data record fills, or nothing once the image is full: a 257th record
// has nowhere to go and makes the file malformed.
std::span<std::uint8_t> BlockFor(ImageState& image, int recordIndex) {
  if (recordIndex >= kMaxBlocks) return {};
  return std::span(image.FlashImage).subspan(recordIndex * kBlockSize, kBlockSize);
}

std::string Problem(const std::string& record, RecordFault fault) {
  switch (fault) {
    case RecordFault::FileEnds:
      return record + ": the file ends inside it";
    case RecordFault::WrongChecksum:
      return record + ": wrong record checksum";
    case RecordFault::WrongLineEnd:
      return record + ": its line end differs from the first line's";
    case RecordFault::NoRoom:
      return record + ": more data records than the largest chip has (" +
             std::to_string(kMaxBlocks) + ")";
    case RecordFault::None:
      break;
  }
  return record;
}

// The most of a file the loader can look at: a file of every block an image holds and one
// slot more. Whatever follows is never examined, so it is never read either.
constexpr std::size_t kMostBytesExamined = HexFileSize(kMaxBlocks) + kDataRecordSize;

LoadResult LoadCurrentHexFile(ImageState& image, Display& display, Controls& controls) {
  // A FIFO or a device would block or never end, and a folder holds no file: none of them
  // is read.
  const std::optional<std::string> bytes = ReadRegularFile(image.HexFilePath, kMostBytesExamined);
  if (!bytes) {
    display.ShowMessage(texts::kFileNotSelected);
    return {};
  }
  std::istringstream file(*bytes);
  return LoadHexStream(image, display, controls, file);
}

}  // namespace

LoadResult LoadHexStream(ImageState& image, Display& display, Controls& controls,
                         std::istream& file) {
  LoadResult result;
  result.lineEnding = DetectLineEnding(file);
  HexRecordReader reader(file, image, result.lineEnding);

  auto refuse = [&](const std::string& record) {
    display.ShowMessage(texts::kStructureIncorrect);
    result.outcome = LoadOutcome::StructureIncorrect;
    result.dataSum = SumOfBlocks(image, result.dataRecords);
    result.problem = Problem(record, reader.Fault());
    return result;
  };

  RecordOutcome outcome;
  do {
    reader.Seek(result.dataRecords * reader.RecordSlotSize());
    outcome = reader.ReadHexRecord(BlockFor(image, result.dataRecords));
    if (outcome == RecordOutcome::Taken) ++result.dataRecords;
  } while (outcome == RecordOutcome::Taken);
  if (outcome == RecordOutcome::Bad)
    return refuse("data record " + std::to_string(result.dataRecords + 1));

  // The slot that ended the data section is where the first address record starts.
  reader.Seek(result.dataRecords * reader.RecordSlotSize());
  if (!reader.ReadShortRecord(kShortRecordSize)) return refuse("first address record");
  outcome = reader.ReadHexRecord(image.ProtectionBytes);
  if (outcome == RecordOutcome::Bad) return refuse("protection record");
  result.protectionRecord = outcome == RecordOutcome::Taken;

  // FileChecksum is taken only from a complete checksum record, never from what an earlier
  // record left in HexLine.
  if (!reader.ReadShortRecord(kShortRecordSize)) return refuse("second address record");
  if (!reader.ReadShortRecord(kShortRecordSize)) return refuse("checksum record");
  const auto& line = image.HexLine;
  image.FileChecksum[0] = HexToByte(line[kFileChecksumHigh], line[kFileChecksumHigh + 1]);
  image.FileChecksum[1] = HexToByte(line[kFileChecksumLow], line[kFileChecksumLow + 1]);
  // The end record says nothing the loader needs; a file may lack it.
  controls.EnableProtectionFromHex();
  result.outcome = LoadOutcome::Loaded;
  result.dataSum = SumOfBlocks(image, result.dataRecords);
  return result;
}

LoadResult LoadHexFile(ImageState& image, Display& display, Controls& controls,
                       const std::string& path) {
  image.HexFilePath = path;
  display.SetCaption(HexFileCaption(path));
  return LoadCurrentHexFile(image, display, controls);
}

std::variant<std::string, LoadOutcome> ReadWholeHexFile(const std::string& path) {
  const UniqueFd fd = OpenRegularFile(path);
  if (!fd.Valid()) return LoadOutcome::FileNotSelected;
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LoadOutcome::FileNotSelected;
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (bytes.size() > kMostHexFileBytes) return LoadOutcome::TooLarge;
  }
}

FixedMessage ReadRefusal(LoadOutcome outcome) {
  static_assert(kMostHexFileBytes == 16 << 20, "texts::kFileTooLarge names the limit");
  return outcome == LoadOutcome::TooLarge ? texts::kFileTooLarge : texts::kFileNotSelected;
}

LoadResult LoadWholeHexFile(ImageState& image, Display& display, Controls& controls,
                            const std::string& path) {
  const std::variant<std::string, LoadOutcome> read = ReadWholeHexFile(path);
  if (const std::string* bytes = std::get_if<std::string>(&read))
    return LoadHexBytes(image, display, controls, path, *bytes);
  LoadResult result;
  result.outcome = std::get<LoadOutcome>(read);
  if (result.outcome == LoadOutcome::FileNotSelected)
    result.problem = errno == ENXIO ? "not a regular file" : std::strerror(errno);
  image.HexFilePath = path;
  display.SetCaption(HexFileCaption(path));
  display.ShowMessage(ReadRefusal(result.outcome));
  return result;
}

LoadResult LoadHexBytes(ImageState& image, Display& display, Controls& controls,
                        const std::string& path, const std::string& bytes) {
  image.HexFilePath = path;
  display.SetCaption(HexFileCaption(path));
  std::istringstream file(bytes.substr(0, std::min(bytes.size(), kMostBytesExamined)));
  return LoadHexStream(image, display, controls, file);
}

LoadResult ReloadHexFile(ImageState& image, Display& display, Controls& controls) {
  display.StopIdleTimer();
  LoadResult result = LoadCurrentHexFile(image, display, controls);
  display.StartIdleTimer();
  return result;
}

}  // namespace quorvel
