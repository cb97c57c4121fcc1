/*
 * Binds four OpenSSL functions at run time and hands them out as one table of pointers. Crypto()
 * fills the table on its first call through LoadCrypto, which opens the library, initialises it
 * and then looks up each symbol. A failure on that path ends the process, so a caller that gets
 * the table back needs no null checks.
 */
#include "crypto_library.h"

#include <cstdio>
#include <cstdlib>

#include <openssl/crypto.h>

#include "common/shared_library.h"

namespace quorvel::jobs {

namespace {

constexpr const char* kSoname = "libcrypto.so.3";

[[noreturn]] void CannotLoad(const std::string& soname, const std::string& why) {
  std::fprintf(stderr, "%s (Debian's package libssl3) cannot be loaded: %s\n", soname.c_str(),
               why.c_str());
  // Skips atexit handlers and static destructors; stderr is unbuffered, so the message is already
  // out.
  std::_Exit(127);
}

template <typename Function>
void Resolve(void* library, const std::string& soname, const char* name, Function& function) {
  if (!ResolveSymbol(library, name, function)) CannotLoad(soname, std::string("it lacks ") + name);
}

}  // namespace

CryptoLibrary LoadCrypto(const std::string& soname) {
  std::string why;
  void* library = OpenSharedLibrary(soname, why);
  if (!library) CannotLoad(soname, why);
  // The system's openssl.cnf is not read: it takes milliseconds, and a password hash has
  // nothing to configure.
  decltype(&::OPENSSL_init_crypto) initialise = nullptr;
  Resolve(library, soname, "OPENSSL_init_crypto", initialise);
  // Comes before any other call into the library, since OpenSSL otherwise initialises itself on
  // first need and reads the configuration then.
  if (initialise(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) != 1) CannotLoad(soname, "it could not be initialised");
  CryptoLibrary crypto{};
  Resolve(library, soname, "EVP_sha256", crypto.sha256);
  Resolve(library, soname, "PKCS5_PBKDF2_HMAC", crypto.pbkdf2Hmac);
  Resolve(library, soname, "RAND_bytes", crypto.randomBytes);
  Resolve(library, soname, "CRYPTO_memcmp", crypto.constantTimeCompare);
  return crypto;
}

const CryptoLibrary& Crypto() {
  static const CryptoLibrary loaded = LoadCrypto(kSoname);
  return loaded;
}

}  // namespace quorvel::jobs
