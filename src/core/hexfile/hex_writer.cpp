/*
 * Builds the whole HEX text in memory and then hands it to the atomic file write. The text is the
 * data records, a constant address record, the protection record, a second address record, the
 * checksum record and the end record, in that order. RecordBuilder forms each one in the image's
 * HexLine, so building overwrites that buffer even when the save then fails. The chip decides how
 * many blocks go out, and the current path and caption change only after the write succeeds.
 */
#include "hexfile/hex_writer.h"

#include <string_view>

#include "common/system_texts.h"
#include "common/device_table.h"
#include "files/atomic_file.h"
#include "hexfile/hex_caption.h"
#include "hexfile/hex_codec.h"
#include "hexfile/hex_layout.h"

namespace quorvel {

namespace {

// Assembles one record in HexLine: ':' and the digit pairs of its bytes, then its checksum
// and CR LF, and appends it to the file text.
class RecordBuilder {
 public:
  RecordBuilder(ImageState& image, std::string& out) : line_(image.HexLine), out_(out) {}

  // Must come before the first Add of a record: it drops the previous record's length and sum,
  // which would otherwise carry over.
  void Begin() {
    size_ = 0;
    sum_ = 0;
    line_[size_++] = ':';
  }
  void Add(std::uint8_t value) {
    Digits(value);
    sum_ = static_cast<std::uint8_t>(sum_ + value);
  }
  void Finish() {
    // The two's complement of the sum, so that all bytes of the record add up to 0 modulo 256: a
    // sum of 0x02 gives FE.
    Digits(static_cast<std::uint8_t>(-sum_));
    End();
  }
  // A constant record, already complete with its checksum.
  void Constant(std::string_view record) {
    Begin();
    // Begin has already placed the ':', so the record's own first character is skipped.
    for (char c : record.substr(1)) line_[size_++] = c;
    End();
  }

 private:
  void End() {
    for (char c : kLineEnd) line_[size_++] = c;
    // Only size_ characters are taken, because HexLine may still hold the tail of a longer record.
    out_.append(line_.data(), size_);
  }
  void Digits(std::uint8_t value) {
    const auto digits = ByteToHex(value);
    line_[size_++] = digits[0];
    line_[size_++] = digits[1];
  }

  std::array<char, kHexLineSize>& line_;
  std::string& out_;
  std::size_t size_ = 0;
  std::uint8_t sum_ = 0;
};

void ShowCouldNotSave(Display& display, const std::string& path, const std::error_code& error) {
  display.ShowMessage({std::string(texts::kCouldNotSavePrefix) + path + ": " + error.message(),
                       std::string(texts::kErrorCaption), OutcomeKind::File});
}

}  // namespace

std::string BuildHexFile(ImageState& image, int blocks, const ProtectionByteRule& protectionByteFor) {
  std::string out;
  out.reserve(HexFileSize(blocks));
  RecordBuilder record(image, out);
  std::uint16_t fileChecksum = 0;

  for (int n = 0; n < blocks; ++n) {
    // The address is written high byte first: block 5 starts at 320, or 0x0140, giving 01 and then
    // 40. The last possible block, 255, starts at 0x3FC0, so two bytes are enough.
    const int address = n * kBlockSize;
    record.Begin();
    record.Add(kBlockSize);
    record.Add(static_cast<std::uint8_t>(address >> 8));
    record.Add(static_cast<std::uint8_t>(address & 0xff));
    record.Add(0x00);
    for (int k = 0; k < kBlockSize; ++k) {
      const std::uint8_t value = image.FlashImage[address + k];
      record.Add(value);
      // Only flash data counts here, modulo 65536; addresses, record checksums and protection
      // bytes stay out of it.
      fileChecksum = static_cast<std::uint16_t>(fileChecksum + value);
    }
    record.Finish();
  }

  record.Constant(kFirstAddressRecord);

  record.Begin();
  record.Add(kProtectionSize);
  record.Add(0x00);
  record.Add(0x00);
  record.Add(0x00);
  for (int k = 0; k < kProtectionSize; ++k) record.Add(protectionByteFor(k));
  record.Finish();

  record.Constant(kSecondAddressRecord);

  record.Begin();
  record.Add(0x02);
  record.Add(0x00);
  record.Add(0x00);
  record.Add(0x00);
  record.Add(static_cast<std::uint8_t>(fileChecksum >> 8));
  record.Add(static_cast<std::uint8_t>(fileChecksum & 0xff));
  record.Finish();

  record.Constant(kEndRecord);
  return out;
}

std::optional<int> BlocksToSave(Controls& controls) {
  if (const auto entry = DeviceForIndex(controls.SelectedDeviceIndex())) return entry->blocks;
  // Typed text leaves no item selected; a chip name typed in full still says which chip.
  if (const auto index = DeviceIndexForName(controls.DeviceEditText()))
    return DeviceTable[static_cast<std::size_t>(*index)].blocks;
  return std::nullopt;
}

bool SaveHexFile(ImageState& image, Display& display, Controls& controls,
                 const std::string& path, const ProtectionByteRule& protectionByteFor) {
  // Settled before anything is built, since the block count sets the length of the text.
  const std::optional<int> blocks = BlocksToSave(controls);
  if (!blocks) {
    display.ShowMessage(texts::kNoChipToSave);
    return false;
  }
  const std::string contents = BuildHexFile(image, *blocks, protectionByteFor);
  if (const std::error_code error = WriteFileAtomically(path, contents)) {
    ShowCouldNotSave(display, path, error);
    return false;
  }
  // ReloadHexFile reads from this path, so it moves to the new file only once that file has been
  // written.
  image.HexFilePath = path;
  display.SetCaption(HexFileCaption(path));
  return true;
}

bool CheckHexSaveTarget(Display& display, const std::string& path) {
  const std::error_code error = CheckSaveTarget(path);
  if (error) ShowCouldNotSave(display, path, error);
  return !error;
}

}  // namespace quorvel
