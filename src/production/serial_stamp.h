#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "hexfile/flash_image.h"

namespace quorvel::production {

// How a serial number is laid into flash.
struct SerialFormat {
  enum class Encoding { Le32, Be32, Le16, Bcd8, Ascii };
  Encoding encoding = Encoding::Le32;
  int asciiDigits = 0;  // Ascii only: the number of decimal digits, 1..20

  int Width() const;             // bytes in flash
  // The largest number it holds that the records can keep too: at most 2^63-1.
  std::uint64_t Largest() const;
  std::string Name() const;       // as ParseSerialFormat takes it
};

// "u32le", "u32be", "u16le", "bcd8" (8 digits, two a byte, most significant first) or
// "asciiN" (N decimal digits, zero-padded, most significant first). Nothing for anything else.
std::optional<SerialFormat> ParseSerialFormat(std::string_view text);
inline constexpr std::string_view kSerialFormatNames = "u32le, u32be, u16le, bcd8, asciiN (N = 1..20)";

// A serial number as a user types it: decimal digits only, leading zeros allowed (never read
// as octal), at most 2^63-1. Nothing for anything else.
std::optional<std::uint64_t> ParseSerialNumber(std::string_view text);

// Why `serial` cannot be laid in `format` (it is larger than the format holds); empty when it
// can. Checked before any unit or record is touched, so a run never spends a number on it.
std::string SerialRangeProblem(const SerialFormat& format, std::uint64_t serial);

// "0x3ffc", "3ffc" or "3FFC": a flash byte address, 0x0000 to 0x3fff. Nothing for anything else.
std::optional<int> ParseFlashAddress(std::string_view text);

// Why the numbers from `start` up to `last` (when there is one) cannot all go into `format`;
// empty when they can. u16le holds up to 65535, bcd8 up to 99999999, asciiN up to N nines, and
// no format more than the records keep, 2^63-1. Checked before any unit or record is touched.
std::string SerialRangeProblem(const SerialFormat& format, std::uint64_t start,
                               std::optional<std::uint64_t> last);

// The last of start, start + step, start + 2 x step ... that `format` holds: where a run that
// stamps in it must stop, as at a sequence's last number. `start` must fit the format.
std::uint64_t LastSerialThatFits(const SerialFormat& format, std::uint64_t start, std::uint64_t step);

// Where and how each chip's serial number goes.
struct SerialStamp {
  int address = 0;  // flash byte address
  SerialFormat format;
};

// Why a stamp cannot be applied; empty when it can. A stamp must fit the identified chip's
// flash (blocks x 64 bytes) and the number must fit the format.
std::string StampProblem(const SerialStamp& stamp, int chipBlocks, std::uint64_t serial);

// Lays `serial` into a copy's flash image and makes its checksum the stamped image's: the
// file's checksum record minus the bytes replaced plus the bytes laid in, so a chip that shows
// it holds exactly the stamped image. Call only when StampProblem is empty.
void ApplyStamp(const SerialStamp& stamp, std::uint64_t serial, ImageState& image);

// The number the stamp laid into `flash` at its address, as ApplyStamp wrote it; nothing when
// the bytes there are not a number in the format (a BCD nibble above 9, a non-digit).
std::optional<std::uint64_t> ReadStamp(const SerialStamp& stamp, const std::uint8_t* flash,
                                       std::size_t size);

}  // namespace quorvel::production
