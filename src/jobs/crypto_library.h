#pragma once

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <string>

namespace quorvel::jobs {

// The few OpenSSL calls the supervisor password makes, taken from the library when a password
// is first hashed or checked: a run without one never loads it.
struct CryptoLibrary {
  decltype(&::EVP_sha256) sha256;
  decltype(&::PKCS5_PBKDF2_HMAC) pbkdf2Hmac;
  decltype(&::RAND_bytes) randomBytes;
  decltype(&::CRYPTO_memcmp) constantTimeCompare;
};

// The library Debian ships in libssl3, loaded on the first call. The package depends on it, so
// that it is missing only from a broken installation; then the program ends as the dynamic
// linker ends one whose library is missing: saying which, with status 127.
const CryptoLibrary& Crypto();

// Loads the library of that name, for Crypto() and its test; ends the program as above.
CryptoLibrary LoadCrypto(const std::string& soname);

}  // namespace quorvel::jobs
