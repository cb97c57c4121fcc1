/*
 * Checks the two routes to a SHA-256 name, from a file on disk and from bytes in memory, against
 * fixed hex digests and against each other. The file tests write into a temporary directory of
 * their own through an unnamed stream, which closes at the end of its statement, so the bytes are
 * on disk before they are digested. The last test leaves files out and drives the incremental
 * hasher alone, so an error in how it carries bytes from one call to the next shows apart from
 * file reading.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "file_digest.h"
#include "sha256.h"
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
  // This must stop the test on failure: without the pipe the next check would meet a missing name,
  // which gives "" as well, and pass for the wrong reason.
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  EXPECT_EQ(FileSha256(dir.File("fifo")), "");  // and returns at once instead of waiting on it
}

TEST(FileDigest, ABufferIsNamedAsAFileOfTheSameBytes) {
  testing::TempDir dir;
  // The explicit length keeps the zero byte and what follows: 4 + 2 + 1 + 4 = 11. Built from the
  // literal alone, the string would end after "line\r\n".
  const std::string bytes = std::string("line\r\n\0tail", 11);
  std::ofstream(dir.File("bytes"), std::ios::binary) << bytes;
  EXPECT_EQ(Sha256Hex(bytes), FileSha256(dir.File("bytes")));
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The published test messages, and messages whose length falls on each side of where the
// padding needs a second block; each fed whole and in pieces of every size from 1 to 70.
TEST(Sha256, GivesTheStandardDigestsFedWholeOrInPieces) {
  struct Case {
    std::string message;
    const char* digest;
  };
  std::vector<Case> cases{
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
       "nopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  const auto pattern = [](std::size_t size) {
    std::string bytes;
    // Stepping by the odd number 7 modulo 256 (3, 10, 17, ...) repeats no byte within 256, so a
    // block skipped or hashed twice changes the digest.
    for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>((i * 7 + 3) & 0xff);
    return bytes;
  };
  // Padding adds one marker byte and an 8-byte length, so 55 bytes just fill a 64-byte block (55 +
  // 1 + 8) and 56 spill into a second; 119 and 120 are the same edge one block later.
  for (const auto& [size, digest] : std::vector<std::pair<std::size_t, const char*>>{
           {55, "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b"},
           {56, "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27"},
           {63, "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055"},
           {64, "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241"},
           {65, "aacca6ff74fdbb296d165a45cecfa04e5127bc008770fbbdd48006f2d2fae95e"},
           {119, "9ce7368e4daf32341631b492e80359dc9f594b48453cd0dd5bf0b19279cc177e"},
           {120, "7836b787757e95e58b3ca5aec90b1b004e8deba1e50e9675af9cabf1a13a04b5"}})
    cases.push_back({pattern(size), digest});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.size());
    EXPECT_EQ(Sha256Hex(c.message), c.digest);
    // The million-byte message is hashed whole only; in pieces of one byte it would take a million
    // calls.
    if (c.message.size() > 1000) continue;
    // Going past 64 covers pieces shorter than a block, equal to one and longer. The empty message
    // gets no Update call at all, so there FinishHex must work on an untouched hasher.
    for (std::size_t piece = 1; piece <= 70; ++piece) {
      Sha256 digest;
      for (std::size_t at = 0; at < c.message.size(); at += piece)
        digest.Update(c.message.data() + at, std::min(piece, c.message.size() - at));
      EXPECT_EQ(digest.FinishHex(), c.digest) << "in pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace quorvel::production
