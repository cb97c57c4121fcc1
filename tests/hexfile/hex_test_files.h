#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>

#include "hexfile/flash_image.h"
#include "hexfile/hex_loader.h"
#include "hexfile/hex_writer.h"
#include "recording_panel.h"

namespace quorvel::testing {

inline ImageState RandomImage(std::uint32_t seed) {
  std::mt19937 random(seed);
  ImageState image;
  for (auto& b : image.FlashImage) b = static_cast<std::uint8_t>(random());
  return image;
}

inline ProtectionByteRule Level(std::uint8_t byte) {
  return [byte](int) { return byte; };
}

// The text the writer produces for `blocks` blocks of `image`.
inline std::string HexText(const ImageState& image, int blocks, const ProtectionByteRule& rule) {
  ImageState copy = image;
  return BuildHexFile(copy, blocks, rule);
}

// Every CR LF as LF alone, as a git checkout leaves such a file.
inline std::string ToLf(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Loads `text` as the file's contents into `image`.
inline LoadResult LoadText(ImageState& image, RecordingPanel& panel, const std::string& text) {
  std::istringstream file(text);
  return LoadHexStream(image, panel, panel, file);
}

inline std::uint16_t ChecksumOf(const ImageState& image) {
  return static_cast<std::uint16_t>(image.FileChecksum[0] << 8 | image.FileChecksum[1]);
}

}  // namespace quorvel::testing
