#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::jobs {

// A password kept as PBKDF2-HMAC-SHA256 of it with a random salt: slow to guess from the job
// file, and never the password itself.
struct PasswordHash {
  int iterations = 0;
  std::string salt;  // lower-case hex
  std::string hash;  // lower-case hex, 32 bytes
};

inline constexpr std::string_view kPasswordAlgorithm = "pbkdf2-sha256";
// What a new hash costs: about as much as one check at the station may take.
inline constexpr int kPasswordIterations = 600000;
// What a job may ask of a check: fewer is no protection, more would hang the station.
inline constexpr int kFewestPasswordIterations = 1000;
inline constexpr int kMostPasswordIterations = 10000000;

// The hash of `password` with a fresh random salt; nothing when no random bytes could be had.
std::optional<PasswordHash> HashPassword(std::string_view password,
                                         int iterations = kPasswordIterations);

// Whether `password` is the one `stored` was made from. The comparison takes the same time
// wherever the first difference lies; a hash outside the bounds above never matches.
bool VerifyPassword(std::string_view password, const PasswordHash& stored);

}  // namespace quorvel::jobs
