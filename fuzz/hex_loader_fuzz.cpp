// Any bytes as a HEX file: the loader must neither crash nor touch memory outside the image,
// and what it reports must agree with what it did.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "hexfile/hex_loader.h"
#include "hexfile/hex_writer.h"
#include "recording_panel.h"

namespace {

using namespace quorvel;

// Random bytes rarely look like records, so an input whose first byte is odd instead edits a
// valid file: byte 1 picks the block count, bit 1 of byte 0 LF line ends, bit 2 a cut at the
// offset in bytes 2-3, and the rest are (offset high, offset low, value) edits.
std::string FileFor(const std::uint8_t* data, std::size_t size) {
  if (size < 4 || !(data[0] & 1)) return std::string(reinterpret_cast<const char*>(data), size);
  ImageState source;
  for (std::size_t i = 0; i < source.FlashImage.size(); ++i)
    source.FlashImage[i] = static_cast<std::uint8_t>(i * 131 + data[size - 1]);
  const int blocks = data[1] % (kMaxBlocks + 1);
  std::string text = BuildHexFile(source, blocks, [&](int k) { return data[k % size]; });
  if (data[0] & 2) {
    std::string lf;
    for (char c : text)
      if (c != '\r') lf += c;
    text.swap(lf);
  }
  for (std::size_t i = 4; i + 2 < size; i += 3) {
    const std::size_t at = (std::size_t{data[i]} << 8 | data[i + 1]) * (text.size() / 65536 + 1);
    if (at < text.size()) text[at] = static_cast<char>(data[i + 2]);
  }
  if (data[0] & 4) text.resize((std::size_t{data[2]} << 8 | data[3]) % (text.size() + 1));
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream file(FileFor(data, size));
  ImageState image;
  quorvel::testing::RecordingPanel panel;
  const LoadResult result = LoadHexStream(image, panel, panel, file);

  const bool told = !panel.Messages().empty();
  if (result.dataRecords < 0 || result.dataRecords > kMaxBlocks) std::abort();
  if (result.Loaded() != panel.ProtectionFromHexEnabled()) std::abort();
  if (result.Loaded() == told) std::abort();
  if (result.outcome == LoadOutcome::FileNotSelected) std::abort();  // a stream is always open
  return 0;
}
