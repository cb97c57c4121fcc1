#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "crypto_library.h"
#include "file_digest.h"
#include "temp_dir.h"

namespace quorvel::production {
namespace {

TEST(FileDigest, NamesARegularFileByItsContentsAndNothingElse) {
  testing::TempDir dir;
  std::ofstream(dir.File("abc")) << "abc";
  EXPECT_EQ(FileSha256(dir.File("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  std::ofstream(dir.File("empty"));
  EXPECT_EQ(FileSha256(dir.File("empty")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(FileSha256(dir.File("missing")), "");
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  EXPECT_EQ(FileSha256(dir.File("fifo")), "");  // and returns at once instead of waiting on it
}

TEST(FileDigest, ABufferIsNamedAsAFileOfTheSameBytes) {
  testing::TempDir dir;
  const std::string bytes = std::string("line\r\n\0tail", 11);
  std::ofstream(dir.File("bytes"), std::ios::binary) << bytes;
  EXPECT_EQ(Sha256Hex(bytes), FileSha256(dir.File("bytes")));
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// libcrypto is loaded on the first digest. The package depends on it, so only a broken
// installation lacks it: that ends the program as the dynamic linker would have at its start.
TEST(FileDigest, AMissingCryptoLibraryEndsTheProgramSayingWhichPackage) {
  EXPECT_EXIT(LoadCrypto("libcrypto-not-installed.so.3"), ::testing::ExitedWithCode(127),
              "libcrypto-not-installed.so.3 \\(Debian's package libssl3\\) cannot be loaded");
}

}  // namespace
}  // namespace quorvel::production
