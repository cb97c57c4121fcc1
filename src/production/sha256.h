#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::production {

// SHA-256 (FIPS 180-4), in the program itself: a record names its image by this digest, and a
// library that needs milliseconds of loading and set-up for it would cost every run that much
// beside its first exchanges.
class Sha256 {
 public:
  Sha256();
  void Update(const void* bytes, std::size_t size);
  // The digest; the object is spent afterwards.
  std::array<std::uint8_t, 32> Finish();
  // The digest in lower-case hex.
  std::string FinishHex();

 private:
  void Compress(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> pending_{};
  std::size_t pendingSize_ = 0;
  std::uint64_t totalBytes_ = 0;
};

}  // namespace quorvel::production
