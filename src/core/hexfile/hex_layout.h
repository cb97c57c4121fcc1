#pragma once

#include <cstddef>
#include <string_view>

#include "hexfile/flash_image.h"

namespace quorvel {

// The one HEX layout the programmer reads and writes: N data records of 64 bytes, the first
// extended address record, the protection record, the second extended address record, the
// checksum record and the end record, every record of fixed length and ending in CR LF.
inline constexpr std::size_t kDataRecordSize = kHexLineSize;  // ":40aaaa00" + 128 digits + cs + CR LF
inline constexpr std::size_t kShortRecordSize = 17;           // ":020000040010ea" + CR LF
inline constexpr std::size_t kEndRecordSize = 13;             // ":00000001ff" + CR LF
inline constexpr std::size_t kTrailerSize =
    kShortRecordSize + kDataRecordSize + kShortRecordSize + kShortRecordSize + kEndRecordSize;

inline constexpr std::string_view kFirstAddressRecord = ":020000040010ea";
inline constexpr std::string_view kSecondAddressRecord = ":020000040020da";
inline constexpr std::string_view kEndRecord = ":00000001ff";
inline constexpr std::string_view kLineEnd = "\r\n";

// Character positions inside a record.
inline constexpr int kLengthField = 1;
inline constexpr int kDataField = 9;
inline constexpr int kChecksumField = 137;     // of a 64-byte record
inline constexpr int kFileChecksumHigh = 9;    // of the checksum record
inline constexpr int kFileChecksumLow = 11;

// Bytes of a file written for `blocks` data records: blocks x 141 + 205.
constexpr std::size_t HexFileSize(int blocks) {
  return static_cast<std::size_t>(blocks) * kDataRecordSize + kTrailerSize;
}

}  // namespace quorvel
