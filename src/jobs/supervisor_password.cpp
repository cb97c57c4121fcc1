/*
 * Turns a supervisor password into a salted PBKDF2 record and later checks a typed password
 * against such a record. HashPassword draws the salt, derives 32 bytes and returns both as hex
 * with the iteration count; VerifyPassword decodes that hex and derives again with the stored salt
 * and count. Both go through Derive, so a change there makes the hashes already kept in jobs stop
 * matching.
 */
#include "supervisor_password.h"

#include <array>
#include <vector>

#include "crypto_library.h"

namespace quorvel::jobs {

namespace {

constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

std::string Hex(const unsigned char* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0xf];
  }
  return text;
}

// Takes only what Hex writes: "0a" gives the byte 10, while "0A" or an odd length gives nothing.
// An empty text gives an empty vector, not nullopt.
std::optional<std::vector<unsigned char>> FromHex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  const auto digit = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  std::vector<unsigned char> bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = digit(text[i]), low = digit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<unsigned char>(high << 4 | low));
  }
  return bytes;
}

bool Derive(std::string_view password, const std::vector<unsigned char>& salt, int iterations,
            std::array<unsigned char, kHashBytes>& out) {
  const CryptoLibrary& crypto = Crypto();
  return crypto.pbkdf2Hmac(password.data(), static_cast<int>(password.size()), salt.data(),
                           static_cast<int>(salt.size()), iterations, crypto.sha256(),
                           static_cast<int>(out.size()), out.data()) == 1;
}

}  // namespace

std::optional<PasswordHash> HashPassword(std::string_view password, int iterations) {
  std::vector<unsigned char> salt(kSaltBytes);
  if (Crypto().randomBytes(salt.data(), static_cast<int>(salt.size())) != 1)
    return std::nullopt;
  std::array<unsigned char, kHashBytes> hash{};
  if (!Derive(password, salt, iterations, hash)) return std::nullopt;
  return PasswordHash{iterations, Hex(salt.data(), salt.size()), Hex(hash.data(), hash.size())};
}

bool VerifyPassword(std::string_view password, const PasswordHash& stored) {
  // The count comes from the record and sets how long Derive runs, so it is bounded before any
  // work is done.
  if (stored.iterations < kFewestPasswordIterations || stored.iterations > kMostPasswordIterations)
    return false;
  const auto salt = FromHex(stored.salt);
  const auto expected = FromHex(stored.hash);
  // The length must be exact, because the comparison below reads kHashBytes from `expected`
  // whatever its size.
  if (!salt || salt->empty() || !expected || expected->size() != kHashBytes) return false;
  std::array<unsigned char, kHashBytes> hash{};
  if (!Derive(password, *salt, stored.iterations, hash)) return false;
  return Crypto().constantTimeCompare(hash.data(), expected->data(), kHashBytes) == 0;
}

}  // namespace quorvel::jobs
