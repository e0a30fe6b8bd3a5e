// Reading an open file into memory: whole (the in-place save rewrite reads the
// former bytes so), or as text, stopping at the block of the first NUL.
#include "files/read_whole.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "file_fixture.h"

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
