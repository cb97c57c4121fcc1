#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <span>

#include "hexfile/flash_image.h"

namespace quorvel {

// How the records of a file end. CR LF is the layout's own; LF alone is what a CR LF file
// becomes after a git checkout, and is read with every record one byte shorter.
enum class LineEnding { CrLf, Lf };

enum class RecordOutcome {
  Taken,         // a 64-byte record, stored, checksum right
  EndOfSection,  // the slot's length field is not 0x40; nothing stored
  Bad,           // short slot, wrong checksum, wrong line end, or no room for the record
};

// Why the last record read was bad.
enum class RecordFault { None, FileEnds, WrongChecksum, WrongLineEnd, NoRoom };

// Reads the fixed-length record slots of one HEX file by their byte offsets, through HexLine.
class HexRecordReader {
 public:
  HexRecordReader(std::istream& file, ImageState& image, LineEnding ending);

  // The slot of a 64-byte record: 141 bytes, 140 with LF line ends.
  std::size_t RecordSlotSize() const;
  // A record of `crLfSize` bytes as the layout gives it, in this file's line ending.
  std::size_t SizeInFile(std::size_t crLfSize) const;

  void Seek(std::size_t offset);

  // Reads one 64-byte record slot from the current position. Its data bytes go to
  // `destination` as they are decoded, before the checksum is tested, so a record with a
  // wrong checksum still leaves its bytes there. An empty destination means there is no room:
  // a 64-byte record then is Bad and nothing is stored.
  RecordOutcome ReadHexRecord(std::span<std::uint8_t> destination);

  // Reads a short record (17 or 13 bytes in CR LF) into HexLine without examining its
  // content. False when the file ends inside it or its line end is not this file's.
  bool ReadShortRecord(std::size_t crLfSize);

  // Why the last ReadHexRecord was Bad or the last ReadShortRecord false.
  RecordFault Fault() const { return fault_; }

 private:
  RecordOutcome Bad(RecordFault fault);
  // Reads up to `size` bytes into HexLine; true when all arrived.
  bool ReadSlot(std::size_t size);
  // A record of `size` bytes just read ends the way every record of this file must end.
  bool LineEndMatches(std::size_t size) const;

  std::istream& file_;
  ImageState& image_;
  LineEnding ending_;
  RecordFault fault_ = RecordFault::None;
};

// The line ending of a file, from its first line: LF alone when the first line feed within
// the first record slot has no CR before it, CR LF otherwise.
LineEnding DetectLineEnding(std::istream& file);

}  // namespace quorvel
