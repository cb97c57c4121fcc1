#pragma once

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <string>

namespace quorvel::production {

// The few OpenSSL calls that SHA-256 and the supervisor password make, taken from the library
// on the first digest: a command that digests nothing (identify, read, ...) never loads it.
struct CryptoLibrary {
  decltype(&::EVP_MD_CTX_new) newDigestContext;
  decltype(&::EVP_MD_CTX_free) freeDigestContext;
  decltype(&::EVP_sha256) sha256;
  decltype(&::EVP_DigestInit_ex) digestInit;
  decltype(&::EVP_DigestUpdate) digestUpdate;
  decltype(&::EVP_DigestFinal_ex) digestFinal;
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

}  // namespace quorvel::production
