// Reading an open file into memory: whole (the in-place save rewrite reads the
// former bytes so), or as text, stopping at the block of the first NUL, a
// large text in pieces at once.
#include "files/read_whole.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "file_fixture.h"
#include "files/piece_threads.h"

namespace {

struct Read {
  std::string bytes;
  bool hasNul = false;
};

Read readAs(bool text, const std::string& path, uint64_t size) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  Read result;
  uint64_t length = 0;
  uint8_t* buffer = text ? readTextFile(fd, size, &length, &result.hasNul) : readWholeFile(fd, size, &length);
  close(fd);
  EXPECT_NE(buffer, nullptr);
  if (buffer) result.bytes.assign(reinterpret_cast<char*>(buffer), length);
  free(buffer);
  return result;
}

}  // namespace

using ReadWholeTest = FilesTest;

TEST_F(ReadWholeTest, TextWithoutNulIsReadWholeAcrossBlocks) {
  std::string bytes(2 * kTextReadBlock + 17, 'a');
  bytes.back() = 'z';
  std::string path = pathOf("text.txt");
  writeBytes(path, bytes);
  Read text = readAs(true, path, bytes.size());
  EXPECT_FALSE(text.hasNul);
  EXPECT_EQ(text.bytes, bytes);
  // A file that grew is read only as far as the size asked for.
  EXPECT_EQ(readAs(true, path, 5).bytes, "aaaaa");
}

TEST_F(ReadWholeTest, TextStopsAtTheBlockOfTheFirstNul) {
  std::string bytes(3 * kTextReadBlock, 'a');
  bytes[kTextReadBlock + 10] = '\0';
  std::string path = pathOf("binary.bin");
  writeBytes(path, bytes);
  Read text = readAs(true, path, bytes.size());
  EXPECT_TRUE(text.hasNul);
  EXPECT_EQ(text.bytes, bytes.substr(0, 2 * kTextReadBlock));
}

// The whole read keeps its contract for the save rewrite: NULs are data.
TEST_F(ReadWholeTest, WholeReadGoesPastNuls) {
  std::string bytes = std::string("a\0b", 3) + std::string(kTextReadBlock + 3, '\0') + "end";
  std::string path = pathOf("whole.bin");
  writeBytes(path, bytes);
  EXPECT_EQ(readAs(false, path, bytes.size()).bytes, bytes);
}

// A text file large enough to be read in pieces on several threads comes in
// whole and in order; a NUL anywhere, also in the last piece, refuses it.
TEST_F(ReadWholeTest, LargeTextReadInPiecesIsWholeAndANulInAnyPieceIsFound) {
  const uint64_t size = kMinPiecedLength + 9 * kTextReadBlock + 5;
  ASSERT_GT(pieceCountFor(size - kTextReadBlock), 1u) << "this machine reads in one piece";
  std::string bytes(size, 'a');
  for (uint64_t i = 0; i < size; i += 4093)
    bytes[i] = static_cast<char>('b' + i % 23);  // no two pieces alike
  std::string path = pathOf("large.txt");
  writeBytes(path, bytes);
  Read text = readAs(true, path, size);
  EXPECT_FALSE(text.hasNul);
  EXPECT_TRUE(text.bytes == bytes) << "the pieces did not come back whole and in order";
  // A file that shrank after its size was taken gives what is there, whichever piece it now ends in.
  for (uint64_t asked : {size + 1, size + (8u << 20), 2 * size}) {
    Read shrunk = readAs(true, path, asked);
    EXPECT_FALSE(shrunk.hasNul);
    EXPECT_TRUE(shrunk.bytes == bytes) << "asked for " << asked << ", got " << shrunk.bytes.size();
  }
  for (uint64_t at : {kTextReadBlock + 1, size / 2, size - 1}) {
    std::string binary = bytes;
    binary[at] = '\0';
    writeBytes(path, binary);
    EXPECT_TRUE(readAs(true, path, size).hasNul) << "NUL at " << at;
  }
}

// Regression: the text block was marked for 2 MB pages on its inner part only,
// which split its mapping in three, so that realloc could no longer move it
// with mremap and copied it whole (into fresh pages) at the Windows-1254
// conversion and at every growth of the text store. Growing a block read from
// a file now faults in only the pages it gains.
TEST_F(ReadWholeTest, RegressionGrowingALoadedBlockCopiedItWhole) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's realloc always copies";
#endif
  const uint64_t size = 64u << 20;
  std::string path = pathOf("grow.txt");
  writeBytes(path, std::string(size, 'g'));
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  uint64_t length = 0;
  bool hasNul = true;
  uint8_t* block = readTextFile(fd, size, &length, &hasNul);
  close(fd);
  ASSERT_NE(block, nullptr);
  ASSERT_EQ(length, size);
  struct rusage before, after;
  getrusage(RUSAGE_SELF, &before);
  uint8_t* grown = static_cast<uint8_t*>(realloc(block, size + (1u << 20)));
  ASSERT_NE(grown, nullptr);
  grown[size + (1u << 20) - 1] = 'e';
  getrusage(RUSAGE_SELF, &after);
  // A copy into fresh 4 KB pages faults 16384 times; the move, none.
  EXPECT_LT(after.ru_minflt - before.ru_minflt, 2048) << "the grown block was copied";
  EXPECT_EQ(grown[0], 'g');
  EXPECT_EQ(grown[size - 1], 'g');
  free(grown);
}
