/*
 * Decodes HEX records from fixed-size slots of a stream, using the image's HexLine as the shared
 * line buffer. The line ending is settled first, since it sets the slot size; then a caller seeks
 * to a section and reads records one after another. Each record read overwrites HexLine and resets
 * the fault, so both describe only the latest one.
 */
#include "hexfile/hex_record_reader.h"

#include <algorithm>

#include "hexfile/hex_codec.h"
#include "hexfile/hex_layout.h"

namespace quorvel {

HexRecordReader::HexRecordReader(std::istream& file, ImageState& image, LineEnding ending)
    : file_(file), image_(image), ending_(ending) {}

std::size_t HexRecordReader::RecordSlotSize() const { return SizeInFile(kDataRecordSize); }

std::size_t HexRecordReader::SizeInFile(std::size_t crLfSize) const {
  return ending_ == LineEnding::Lf ? crLfSize - 1 : crLfSize;
}

void HexRecordReader::Seek(std::size_t offset) {
  // A read that ran into the end of the file leaves failbit set, and seekg does not move in that
  // state.
  file_.clear();
  file_.seekg(static_cast<std::streamoff>(offset));
}

bool HexRecordReader::ReadSlot(std::size_t size) {
  file_.read(image_.HexLine.data(), static_cast<std::streamsize>(size));
  return static_cast<std::size_t>(file_.gcount()) == size;
}

bool HexRecordReader::LineEndMatches(std::size_t size) const {
  const auto& line = image_.HexLine;
  // A CR LF file keeps the slot reading exactly; only a record that ends in LF alone, one
  // byte early, betrays a mixed file there. An LF file must end every record in LF.
  if (ending_ == LineEnding::CrLf) return line[size - 2] != '\n';
  return line[size - 1] == '\n';
}

RecordOutcome HexRecordReader::ReadHexRecord(std::span<std::uint8_t> destination) {
  const std::size_t size = RecordSlotSize();
  fault_ = RecordFault::None;
  // The whole slot is consumed before its length field is looked at, so after EndOfSection a
  // caller must seek back to read the shorter record found there.
  if (!ReadSlot(size)) return Bad(RecordFault::FileEnds);
  const auto& line = image_.HexLine;
  if (HexToByte(line[kLengthField], line[kLengthField + 1]) != kBlockSize)
    return RecordOutcome::EndOfSection;
  if (destination.size() < static_cast<std::size_t>(kBlockSize)) return Bad(RecordFault::NoRoom);

  std::uint8_t sum = 0;
  for (int pos = kLengthField; pos < kChecksumField; pos += 2) {
    const std::uint8_t value = HexToByte(line[pos], line[pos + 1]);
    sum = static_cast<std::uint8_t>(sum + value);
    if (pos >= kDataField) destination[(pos - kDataField) / 2] = value;
  }
  // The checksum brings the sum of length, address, type and data to 0 modulo 256: a sum of 0x43
  // calls for 0xBD.
  const std::uint8_t expected = static_cast<std::uint8_t>(-sum);
  if (HexToByte(line[kChecksumField], line[kChecksumField + 1]) != expected)
    return Bad(RecordFault::WrongChecksum);
  if (!LineEndMatches(size)) return Bad(RecordFault::WrongLineEnd);
  return RecordOutcome::Taken;
}

bool HexRecordReader::ReadShortRecord(std::size_t crLfSize) {
  const std::size_t size = SizeInFile(crLfSize);
  fault_ = RecordFault::None;
  if (!ReadSlot(size)) fault_ = RecordFault::FileEnds;
  else if (!LineEndMatches(size)) fault_ = RecordFault::WrongLineEnd;
  return fault_ == RecordFault::None;
}

RecordOutcome HexRecordReader::Bad(RecordFault fault) {
  fault_ = fault;
  return RecordOutcome::Bad;
}

LineEnding DetectLineEnding(std::istream& file) {
  char first[kDataRecordSize];
  file.clear();
  file.seekg(0);
  file.read(first, sizeof first);
  const auto got = static_cast<std::size_t>(file.gcount());
  const char* end = first + got;
  const char* lineFeed = std::find(static_cast<const char*>(first), end, '\n');
  // No line feed in the bytes read, as in an empty file, counts as CR LF. Testing lineFeed > first
  // keeps lineFeed[-1] inside the array.
  if (lineFeed == end || (lineFeed > first && lineFeed[-1] == '\r')) return LineEnding::CrLf;
  return LineEnding::Lf;
}

}  // namespace quorvel
