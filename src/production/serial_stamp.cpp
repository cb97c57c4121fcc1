/*
 * Checks, encodes and reads back the serial numbers laid into flash images. The parsers turn typed
 * text into a format, a number or an address, and SerialFormat's width and largest number are what
 * the range and place checks rest on. ApplyStamp relies on those checks having passed, since it
 * tests neither the address nor the number itself. ReadStamp is its inverse, and must change
 * together with Encode. Problems come back as text, with an empty string for none.
 */
#include "serial_stamp.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace quorvel::production {

namespace {

// Exact up to 19 digits, as 10^20 no longer fits 64 bits; Largest asks for 18 at most.
std::uint64_t PowerOfTen(int digits) {
  std::uint64_t value = 1;
  for (int i = 0; i < digits; ++i) value *= 10;
  return value;
}

// The number must fit the format: higher bytes or digits that find no room are dropped without
// notice.
std::vector<std::uint8_t> Encode(const SerialFormat& format, std::uint64_t serial) {
  using E = SerialFormat::Encoding;
  std::vector<std::uint8_t> bytes(format.Width());
  switch (format.encoding) {
    case E::Le32:
    case E::Le16:
      // Lowest byte first: 0x12345678 becomes 78 56 34 12.
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(serial >> (8 * i));
      break;
    case E::Be32:
      for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[bytes.size() - 1 - i] = static_cast<std::uint8_t>(serial >> (8 * i));
      break;
    case E::Bcd8:
      // Fills from the last byte back, two digits a byte: 1234 gives 0x34, then 0x12, then zeros,
      // so flash holds 00 00 12 34. The index is unsigned, hence the test before the decrement.
      for (std::size_t i = bytes.size(); i-- > 0;) {
        const auto low = static_cast<std::uint8_t>(serial % 10);
        serial /= 10;
        const auto high = static_cast<std::uint8_t>(serial % 10);
        serial /= 10;
        bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
      }
      break;
    case E::Ascii:
      // Digits left over become '0': 42 in four digits is "0042".
      for (std::size_t i = bytes.size(); i-- > 0;) {
        bytes[i] = static_cast<std::uint8_t>('0' + serial % 10);
        serial /= 10;
      }
      break;
  }
  return bytes;
}

}  // namespace

int SerialFormat::Width() const {
  switch (encoding) {
    case Encoding::Le32:
    case Encoding::Be32:
    case Encoding::Bcd8: return 4;
    case Encoding::Le16: return 2;
    case Encoding::Ascii: return asciiDigits;
  }
  return 0;
}

std::uint64_t SerialFormat::Largest() const {
  // The records keep a number as a signed 64-bit integer.
  constexpr std::uint64_t kRecordsLargest = INT64_MAX;
  switch (encoding) {
    case Encoding::Le32:
    case Encoding::Be32: return 0xffffffffu;
    case Encoding::Le16: return 0xffffu;
    case Encoding::Bcd8: return PowerOfTen(8) - 1;
    case Encoding::Ascii:
      // Eighteen nines still fit a signed 64-bit integer, nineteen do not, so from 19 digits on
      // the records set the limit.
      return asciiDigits >= 19 ? kRecordsLargest : PowerOfTen(asciiDigits) - 1;
  }
  return 0;
}

std::string SerialRangeProblem(const SerialFormat& format, std::uint64_t start,
                               std::optional<std::uint64_t> last) {
  const auto tooBig = [&](const char* which, std::uint64_t number) {
    return std::string(which) + " serial number " + std::to_string(number) + " does not fit " +
           format.Name() + ": at most " + std::to_string(format.Largest());
  };
  if (start > format.Largest()) return tooBig("the first", start);
  if (!last) return {};
  if (*last > format.Largest()) return tooBig("the last", *last);
  // A last number equal to the first is allowed: a sequence of one.
  if (*last < start)
    return "the last serial number " + std::to_string(*last) + " comes before the first, " + std::to_string(start);
  return {};
}

std::uint64_t LastSerialThatFits(const SerialFormat& format, std::uint64_t start, std::uint64_t step) {
  // For u16le from 65000 in steps of 100, 535 / 100 gives 5 whole steps, so 65500. Dividing first
  // keeps the product within the format's range. A step of 0 divides by 1 but multiplies by 0,
  // giving `start`. A `start` above the largest would wrap the unsigned subtraction.
  return start + (format.Largest() - start) / std::max<std::uint64_t>(step, 1) * step;
}

std::string SerialFormat::Name() const {
  switch (encoding) {
    case Encoding::Le32: return "u32le";
    case Encoding::Be32: return "u32be";
    case Encoding::Le16: return "u16le";
    case Encoding::Bcd8: return "bcd8";
    case Encoding::Ascii: return "ascii" + std::to_string(asciiDigits);
  }
  return {};
}

std::optional<SerialFormat> ParseSerialFormat(std::string_view text) {
  using E = SerialFormat::Encoding;
  if (text == "u32le") return SerialFormat{E::Le32};
  if (text == "u32be") return SerialFormat{E::Be32};
  if (text == "u16le") return SerialFormat{E::Le16};
  if (text == "bcd8") return SerialFormat{E::Bcd8};
  constexpr std::string_view kAscii = "ascii";
  if (text.substr(0, kAscii.size()) != kAscii) return std::nullopt;
  const std::string_view digits = text.substr(kAscii.size());
  int count = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  // The end check refuses trailing text, as in "ascii8x", and the count check a negative number,
  // which from_chars accepts. A leading zero is refused, so "ascii08" is no second spelling of
  // "ascii8". The test for empty must come before digits[0] is read.
  if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size() ||
      digits[0] == '0' || count < 1 || count > 20)
    return std::nullopt;
  return SerialFormat{E::Ascii, count};
}

std::optional<std::uint64_t> ParseSerialNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so the value never overflows. After 922337203685477580, a digit 7
    // gives exactly 2^63-1 and passes; for an 8 the limit drops to 922337203685477579 and the
    // number is refused.
    if (value > (static_cast<std::uint64_t>(INT64_MAX) - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<int> ParseFlashAddress(std::string_view text) {
  if (text.substr(0, 2) == "0x" || text.substr(0, 2) == "0X") text.remove_prefix(2);
  // Catches a bare "0x" too. Four hex digits reach 0xffff at most, so the sum below cannot
  // overflow; the flash size is checked after it.
  if (text.empty() || text.size() > 4) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return std::nullopt;
    value = value * 16 + digit;
  }
  if (value >= kFlashSize) return std::nullopt;
  return value;
}

std::string SerialRangeProblem(const SerialFormat& format, std::uint64_t serial) {
  if (serial <= format.Largest()) return {};
  return "serial number " + std::to_string(serial) + " does not fit " + format.Name() +
         " (at most " + std::to_string(format.Largest()) + ")";
}

std::string StampProblem(const SerialStamp& stamp, int chipBlocks, std::uint64_t serial) {
  const int flashSize = chipBlocks * kBlockSize;
  const int width = stamp.format.Width();
  // The stamp may end exactly at the end of flash: 4 bytes at 0x3ffc fill a chip of 256 blocks to
  // its last byte. The place is tested before the number, so a stamp wrong in both reports the
  // place.
  if (stamp.address < 0 || stamp.address + width > flashSize) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "the serial number at 0x%04x (%d bytes) does not fit this chip's %d bytes of flash",
                  stamp.address, width, flashSize);
    return text;
  }
  return SerialRangeProblem(stamp.format, serial);
}

void ApplyStamp(const SerialStamp& stamp, std::uint64_t serial, ImageState& image) {
  const std::vector<std::uint8_t> bytes = Encode(stamp.format, serial);
  int checksum = image.FileChecksumWord();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::uint8_t& cell = image.FlashImage[stamp.address + i];
    // Only the difference is added, so the rest of the image need not be summed again. It works
    // from the bytes there now, so stamping over an earlier number also keeps the checksum right.
    checksum += bytes[i] - cell;
    cell = bytes[i];
  }
  // The sum may be negative here: 0x0010 with 0xff replaced by 0x01 gives -238, which the mask
  // wraps to 0xff12. It is stored high byte first.
  checksum &= 0xffff;
  image.FileChecksum[0] = static_cast<std::uint8_t>(checksum >> 8);
  image.FileChecksum[1] = static_cast<std::uint8_t>(checksum);
}

std::optional<std::uint64_t> ReadStamp(const SerialStamp& stamp, const std::uint8_t* flash,
                                       std::size_t size) {
  using E = SerialFormat::Encoding;
  const std::size_t width = stamp.format.Width();
  // The negative test comes first because adding the unsigned width would turn a negative address
  // into a huge one.
  if (stamp.address < 0 || stamp.address + width > size) return std::nullopt;
  const std::uint8_t* at = flash + stamp.address;
  std::uint64_t value = 0;
  switch (stamp.format.encoding) {
    case E::Le32:
    case E::Le16:
      // Goes from the last byte down, as the highest comes last. A binary format has no invalid
      // pattern: four bytes of 0xff read as 4294967295.
      for (std::size_t i = width; i-- > 0;) value = value << 8 | at[i];
      return value;
    case E::Be32:
      for (std::size_t i = 0; i < width; ++i) value = value << 8 | at[i];
      return value;
    case E::Bcd8:
      for (std::size_t i = 0; i < width; ++i) {
        if ((at[i] >> 4) > 9 || (at[i] & 0xf) > 9) return std::nullopt;
        // Each byte is worth two decimal digits: 0x12 then 0x34 gives 12 * 100 + 34 = 1234.
        value = value * 100 + (at[i] >> 4) * 10 + (at[i] & 0xf);
      }
      return value;
    case E::Ascii:
      for (std::size_t i = 0; i < width; ++i) {
        if (at[i] < '0' || at[i] > '9') return std::nullopt;
        value = value * 10 + (at[i] - '0');
      }
      return value;
  }
  return std::nullopt;
}

}  // namespace quorvel::production
