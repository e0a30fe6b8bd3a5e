// Bookmarks as path records: NSURL's methods round-trip real files, the bytes
// follow the documented layout, malformed data is refused with an error; and
// the file manager's temporary directory is private to the user.
#include "platform/gnustep/gnustep_bookmark.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "gnustep_test_helpers.h"
#include "platform/objc_msg.h"

using namespace gnustep_test;

namespace {

id fileUrl(const std::string& path) { return msgs(cls("NSURL"), "fileURLWithPath:", str(path.c_str())); }

// Passes `error` straight through, so the caller chooses where a refusal is reported and must have
// set it to nil beforehand for a later check to mean anything.
id bookmarkOf(id url, id* error) {
  return msgs(url, "bookmarkDataWithOptions:includingResourceValuesForKeys:relativeToURL:error:",
              NSUInteger{0x800}, static_cast<id>(nullptr), static_cast<id>(nullptr), error);
}

id resolve(const std::string& bytes, BOOL* stale, id* error) {
  id data = msgs(cls("NSData"), "dataWithBytes:length:", static_cast<const void*>(bytes.data()),
                 static_cast<NSUInteger>(bytes.size()));
  return msgs(cls("NSURL"),
              "URLByResolvingBookmarkData:options:relativeToURL:bookmarkDataIsStale:error:", data,
              NSUInteger{0x500}, static_cast<id>(nullptr), stale, error);
}

std::string bytesOf(id data) {
  // The explicit length matters: the record's length field normally holds zero bytes, and a string
  // built from the pointer alone would end at the first of them.
  return std::string(static_cast<const char*>(msgs<const void*>(data, "bytes")),
                     msgs<NSUInteger>(data, "length"));
}

// Builds the expected record by hand, without calling encodeBookmark, so a layout change made in
// both encoder and decoder still fails here. The order is 8 magic bytes, a 4-byte length, then the
// path with no terminator.
std::string record(const std::string& path) {
  std::string out = "BRIMBMK1";
  uint32_t n = static_cast<uint32_t>(path.size());
  // Lowest byte first, whatever the machine's byte order: a path of 4096 bytes (0x1000) gives 00
  // 10 00 00. The length counts UTF-8 bytes, not characters.
  for (int i = 0; i < 4; i++) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  return out + path;
}

}  // namespace

TEST(GnustepBookmark, RoundTripOfRealFilesThroughARelayFile) {
  ScratchDir dir;
  for (const char* name : {"notes.txt", "Türkçe belge ğüşiöç.txt", "with space & 'quote'"}) {
    std::string path = dir.path + "/" + name;
    ASSERT_TRUE(writeWholeFile(path, "x"));
    id error = nil;
    id data = bookmarkOf(fileUrl(path), &error);
    ASSERT_NE(data, nullptr) << name;
    std::string bytes = bytesOf(data);
    EXPECT_EQ(bytes, record(path)) << "documented layout for " << name;
    // Through a file, as the relay does.
    std::string relay = dir.path + "/relay.bm";
    ASSERT_TRUE(writeWholeFile(relay, bytes));
    // Starts as YES so that the check below passes only if resolving really wrote NO.
    BOOL stale = YES;
    id url = resolve(readWholeFile(relay), &stale, &error);
    ASSERT_NE(url, nullptr) << name;
    EXPECT_FALSE(stale);
    EXPECT_TRUE(msgs<BOOL>(url, "isFileURL"));
    EXPECT_EQ(utf8(msgs(url, "path")), path);
    EXPECT_TRUE(msgs<BOOL>(url, "startAccessingSecurityScopedResource"));
    msgs<void>(url, "stopAccessingSecurityScopedResource");
  }
}

TEST(GnustepBookmark, MalformedDataIsRefusedWithAnError) {
  std::string good = record("/tmp/a.txt");
  std::string wrongLength = good;
  // Byte 8 is the lowest byte of the length, right after the magic. The path has 10 bytes, so the
  // record now claims one more than it carries.
  wrongLength[8] = 11;
  // The slash makes this 4096 bytes, one more than the longest path accepted at the end of this
  // test.
  std::string tooLong = record("/" + std::string(4095, 'a'));
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"header only", good.substr(0, 12)},
      {"cut short", good.substr(0, good.size() - 1)},
      {"trailing byte", good + "x"},
      {"wrong magic", "BRIMBMK2" + good.substr(8)},
      {"length mismatch", wrongLength},
      {"relative path", record("tmp/a.txt")},
      {"NUL inside", record(std::string("/tmp/a\0b", 8))},
      {"bad UTF-8", record("/tmp/\xff\xfe")},
      {"overlong UTF-8", record("/tmp/\xc0\xaf")},
      {"surrogate", record("/tmp/\xed\xa0\x80")},
      {"path of 4096 bytes", tooLong},
      {"random text", "file:///tmp/a.txt"},
  };
  for (const Case& c : cases) {
    // Reset for each case, so an error left by the previous one cannot satisfy the check.
    id error = nil;
    BOOL stale = YES;
    EXPECT_EQ(resolve(c.bytes, &stale, &error), nullptr) << c.what;
    ASSERT_NE(error, nullptr) << c.what;
    EXPECT_EQ(utf8(msgs(error, "domain")), "NSCocoaErrorDomain") << c.what;
    EXPECT_EQ(msgs<NSInteger>(error, "code"), 259) << c.what;
  }
  // The longest allowed path still resolves.
  std::string longest = "/" + std::string(4094, 'a');
  id error = nil;
  // Also covers a caller that passes null for the stale flag.
  id url = resolve(record(longest), nullptr, &error);
  ASSERT_NE(url, nullptr);
  EXPECT_EQ(utf8(msgs(url, "path")), longest);
}

TEST(GnustepBookmark, OnlyFileUrlsCanBeBookmarked) {
  id error = nil;
  id web = msgs(cls("NSURL"), "URLWithString:", str("http://example.org/a.txt"));
  EXPECT_EQ(bookmarkOf(web, &error), nullptr);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(utf8(msgs(error, "domain")), "NSCocoaErrorDomain");
  std::string out;
  EXPECT_FALSE(encodeBookmark("relative.txt", 12, &out));
  EXPECT_TRUE(out.empty());
  // The length of 4 takes the NUL and the byte after it into the path; read as a C string this
  // would be "/a", which the next line shows is accepted.
  EXPECT_FALSE(encodeBookmark("/a\0b", 4, &out));
  EXPECT_TRUE(encodeBookmark("/a", 2, &out));
  std::string path;
  EXPECT_TRUE(decodeBookmark(reinterpret_cast<const uint8_t*>(out.data()), out.size(), &path));
  EXPECT_EQ(path, "/a");
}

TEST(GnustepTemporaryDirectory, IsAPrivateDirectoryOfThisUser) {
  id manager = msgs(cls("NSFileManager"), "defaultManager");
  id url = msgs(manager, "temporaryDirectory");
  ASSERT_NE(url, nullptr);
  EXPECT_TRUE(msgs<BOOL>(url, "isFileURL"));
  std::string path = utf8(msgs(url, "path"));
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path[0], '/');
  struct stat st;
  // lstat does not follow a symbolic link, so a link to a directory fails the S_ISDIR check below.
  ASSERT_EQ(lstat(path.c_str(), &st), 0) << path;
  EXPECT_TRUE(S_ISDIR(st.st_mode)) << path << " is not a real directory";
  EXPECT_EQ(st.st_uid, geteuid()) << path;
  // Masks the group and other bits: mode 0700 gives 0, while 0755 would leave 055.
  EXPECT_EQ(st.st_mode & 077, 0u) << path << " is open to others";
  EXPECT_NE(path, "/tmp");
  // The same directory every time, and a file made there stays private.
  EXPECT_EQ(utf8(msgs(msgs(manager, "temporaryDirectory"), "path")), path);
  // The process id keeps test processes running at the same time from sharing a probe file.
  std::string probe = path + "/brimlet-gnustep-test-" + std::to_string(getpid());
  ASSERT_TRUE(writeWholeFile(probe, "relay"));
  // EXPECT rather than ASSERT, so a mismatch still reaches the unlink.
  EXPECT_EQ(readWholeFile(probe), "relay");
  unlink(probe.c_str());
}
