#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <variant>

#include "common/controls.h"
#include "common/display.h"
#include "hexfile/flash_image.h"
#include "hexfile/hex_record_reader.h"

namespace quorvel {

enum class LoadOutcome {
  Loaded,              // every section read; Prot_box enabled
  FileNotSelected,     // "File Is Not Selected" shown; nothing changed
  TooLarge,            // larger than kMostHexFileBytes: texts::kFileTooLarge shown; nothing changed
  StructureIncorrect,  // "File Sructure Is Incorrect" shown; what was stored stays
};

// What one load did, for callers that report it (the CLI's info).
struct LoadResult {
  LoadOutcome outcome = LoadOutcome::FileNotSelected;
  LineEnding lineEnding = LineEnding::CrLf;
  int dataRecords = 0;              // data records taken into FlashImage blocks 0..n-1
  bool protectionRecord = false;    // ProtectionBytes were taken from this file
  std::uint16_t dataSum = 0;        // sum of those records' data bytes, modulo 65536
  // With StructureIncorrect: which record was wrong and how, for a user who wants more than
  // the message ("data record 12: wrong record checksum"); with FileNotSelected from
  // LoadWholeHexFile, why the file could not be read ("No such file or directory").
  std::string problem;

  bool Loaded() const { return outcome == LoadOutcome::Loaded; }
};

// Load HEX once a file is chosen: makes `path` the current HEX file, shows its name in the
// caption (even if the load then fails) and loads it. Only a regular file is read, in one go
// and no further than the layout can reach; a FIFO, a device or a folder is "File Is Not
// Selected", like a file that cannot be opened. The caller stops and restarts the idle
// timer around its file dialog.
LoadResult LoadHexFile(ImageState& image, Display& display, Controls& controls,
                       const std::string& path);

// The most a file the commands and the station read as a HEX file may hold: the largest
// chip's file is some 36 KiB, so a file beyond this is no image, and is refused unread.
inline constexpr std::size_t kMostHexFileBytes = 16 << 20;

// A HEX file as the commands and the station read it: whole and once, so that what is
// checked, programmed and recorded are the same bytes. Or why not: FileNotSelected when it
// cannot be opened as a regular file or read, TooLarge when it holds more than
// kMostHexFileBytes.
std::variant<std::string, LoadOutcome> ReadWholeHexFile(const std::string& path);

// What Load HEX shows for a file ReadWholeHexFile refused with `outcome`.
FixedMessage ReadRefusal(LoadOutcome outcome);

// Load HEX as the commands and the station do it: the file read by ReadWholeHexFile, its
// refusal shown, else LoadHexBytes. The desktop window's Load HEX is LoadHexFile.
LoadResult LoadWholeHexFile(ImageState& image, Display& display, Controls& controls,
                            const std::string& path);

// Load HEX from the bytes already read from `path` (a run reads its file once, and a job holds
// its image itself): the same caption, messages and result as LoadHexFile. Bytes past what
// the layout reaches are never looked at.
LoadResult LoadHexBytes(ImageState& image, Display& display, Controls& controls,
                        const std::string& path, const std::string& bytes);

// Reload HEX: stops the idle timer, loads HexFilePath again with the same messages, and starts
// the timer again. The caption is left alone. Program's Auto Reload runs exactly this.
LoadResult ReloadHexFile(ImageState& image, Display& display, Controls& controls);

// Reads an open HEX file into FlashImage, ProtectionBytes and FileChecksum, shows
// "File Sructure Is Incorrect" when it is malformed, and enables Prot_box once the whole file
// is read. Records are found by their offsets from the start of `file`.
LoadResult LoadHexStream(ImageState& image, Display& display, Controls& controls,
                         std::istream& file);

}  // namespace quorvel
