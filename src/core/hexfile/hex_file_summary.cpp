#include "hexfile/hex_file_summary.h"

#include <filesystem>

#include "common/device_table.h"
#include "hexfile/hex_codec.h"

namespace quorvel {

namespace {

// The captions of the protection radio buttons, for the level bytes 0x00, 0x55, 0xaa, 0xff
// and for the 2-bit block modes 0 to 3 that make them up.
constexpr const char* kModeNames[4] = {"Unprotected", "Factory Upgrade", "Field Upgrade",
                                       "Full Protection"};
constexpr std::size_t kMostRuns = 8;  // beyond this, blocks ranges say less than the bytes

std::string Hex(std::uint8_t value) {
  const auto digits = ByteToHex(value);
  return {digits[0], digits[1]};
}

std::string Line(const char* label, const std::string& value) {
  std::string line = label;
  // Padding to 18 columns lines the values up; a longer label would be cut.
  line.resize(18, ' ');
  return line + value;
}

// If the table held only A with 64 blocks and B with 128, 64 records would give "64 (A; fits in
// B)" and 100 would give "100 (no chip has 100 blocks; fits in B)".
std::string ChipsFor(int records) {
  if (records == 0) return "0 (no data)";
  std::string exact;
  std::string larger;
  for (const DeviceEntry& chip : DeviceTable) {
    if (chip.blocks == records) exact = std::string(chip.name);
    if (chip.blocks > records) larger += (larger.empty() ? "" : ", ") + std::string(chip.name);
  }
  std::string text = std::to_string(records) + " (";
  text += exact.empty() ? "no chip has " + std::to_string(records) + " blocks" : exact;
  if (!larger.empty()) text += "; fits in " + larger;
  return text + ")";
}

// Block 5 is in byte 1 with shift 6 - 2 * 1 = 4, so a byte of 0x1b there gives mode 1.
int ModeOfBlock(const std::array<std::uint8_t, kProtectionSize>& bytes, int block) {
  return (bytes[block / 4] >> (6 - 2 * (block % 4))) & 3;
}

}  // namespace

std::string ProtectionSummary(const std::array<std::uint8_t, kProtectionSize>& bytes) {
  bool uniform = true;
  for (std::uint8_t b : bytes) uniform = uniform && b == bytes[0];
  // Multiplying by 0x55 repeats a 2-bit mode four times: 2 * 0x55 is 0xaa. Equal bytes of another
  // value match no level; 64 times 0x1b makes 256 runs and ends as a byte list.
  for (int level = 0; level < 4 && uniform; ++level)
    if (bytes[0] == level * 0x55) return std::string(kModeNames[level]) + " (all 64 bytes " +
                                         Hex(bytes[0]) + ")";

  struct Run {
    int first, last, mode;
  };
  std::vector<Run> runs;
  // Neighbours of equal mode extend the last run, so the runs cover blocks 0 to 255 without gaps,
  // whatever the number of data records.
  for (int block = 0; block < kProtectionSize * 4; ++block) {
    const int mode = ModeOfBlock(bytes, block);
    if (!runs.empty() && runs.back().mode == mode)
      runs.back().last = block;
    else
      runs.push_back({block, block, mode});
  }
  std::string text;
  if (runs.size() <= kMostRuns) {
    for (const Run& run : runs) {
      if (!text.empty()) text += ", ";
      text += run.first == run.last ? "block " + std::to_string(run.first)
                                    : "blocks " + std::to_string(run.first) + "-" +
                                          std::to_string(run.last);
      text += std::string(" ") + kModeNames[run.mode];
    }
    return text;
  }
  text = "mixed, bytes";
  for (std::uint8_t b : bytes) text += " " + Hex(b);
  return text;
}

std::vector<std::string> HexFileSummary(const ImageState& image, const LoadResult& result) {
  std::vector<std::string> lines;
  lines.push_back(Line("File:", std::filesystem::path(image.HexFilePath).filename().string()));
  lines.push_back(Line("Line ends:", result.lineEnding == LineEnding::Lf ? "LF" : "CR LF"));
  lines.push_back(Line("Data records:", ChipsFor(result.dataRecords)));

  const std::uint16_t checksum = image.FileChecksumWord();
  std::string value = Hex(image.FileChecksum[0]) + Hex(image.FileChecksum[1]);
  if (checksum == result.dataSum)
    value += ", equals the sum of the data bytes";
  else
    value += ", differs from the sum of the data bytes (" +
             Hex(static_cast<std::uint8_t>(result.dataSum >> 8)) +
             Hex(static_cast<std::uint8_t>(result.dataSum)) + ")";
  lines.push_back(Line("Checksum record:", value));

  lines.push_back(Line("Protection:", result.protectionRecord
                                          ? ProtectionSummary(image.ProtectionBytes)
                                          : "no protection record (its length is not 40)"));
  return lines;
}

}  // namespace quorvel
