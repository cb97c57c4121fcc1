#include <gtest/gtest.h>

#include "crypto_library.h"
#include "supervisor_password.h"

namespace quorvel::jobs {
namespace {

TEST(SupervisorPassword, OnlyThePasswordItWasMadeFromMatches) {
  const auto stored = HashPassword("Line 4 supervisor", kFewestPasswordIterations);
  ASSERT_TRUE(stored);
  EXPECT_TRUE(VerifyPassword("Line 4 supervisor", *stored));
  for (const char* wrong : {"", "line 4 supervisor", "Line 4 supervisor ", "Line 4 superviso"})
    EXPECT_FALSE(VerifyPassword(wrong, *stored)) << wrong;
}

TEST(SupervisorPassword, IsKeptSaltedAndSlowNeverAsItself) {
  const auto stored = HashPassword("sekret");
  const auto again = HashPassword("sekret");
  ASSERT_TRUE(stored && again);
  EXPECT_EQ(stored->iterations, kPasswordIterations);
  EXPECT_EQ(stored->salt.size(), 32u);
  EXPECT_EQ(stored->hash.size(), 64u);
  EXPECT_NE(stored->salt, again->salt);
  EXPECT_NE(stored->hash, again->hash);
  EXPECT_TRUE(VerifyPassword("sekret", *again));
}

TEST(SupervisorPassword, AStoredHashThatWasChangedMatchesNothing) {
  const auto stored = HashPassword("sekret", kFewestPasswordIterations);
  ASSERT_TRUE(stored);
  PasswordHash salt = *stored, hash = *stored, iterations = *stored, cheap = *stored, shortHash = *stored;
  salt.salt[0] = salt.salt[0] == '0' ? '1' : '0';
  hash.hash[63] = hash.hash[63] == '0' ? '1' : '0';
  iterations.iterations += 1;
  cheap.iterations = 1;  // too cheap to mean anything, even if it were made so
  shortHash.hash.resize(62);
  for (const PasswordHash& changed : {salt, hash, iterations, cheap, shortHash})
    EXPECT_FALSE(VerifyPassword("sekret", changed));
}

// libcrypto is loaded for the first password. The package depends on it, so only a broken
// installation lacks it: that ends the program as the dynamic linker would have at its start.
TEST(SupervisorPassword, AMissingCryptoLibraryEndsTheProgramSayingWhichPackage) {
  EXPECT_EXIT(LoadCrypto("libcrypto-not-installed.so.3"), ::testing::ExitedWithCode(127),
              "libcrypto-not-installed.so.3 \\(Debian's package libssl3\\) cannot be loaded");
}

}  // namespace
}  // namespace quorvel::jobs
