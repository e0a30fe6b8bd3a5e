// Loading real files from a temporary directory.
#include "files/load_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "file_fixture.h"
#include "files/encodings.h"
#include "files/piece_threads.h"
#include "shell/editor_state.h"
#include "shell/title_status.h"
#include "text/gap_buffer.h"
#include "text/undo.h"

namespace {

// Gives the document a recognisable state that a failed load must leave alone.
void makeDirtyDocument() {
  clearUndoHistory();
  setDocumentText("former\ntext");
  recordInsert(0, 6);
  setDocumentPath("/former/path.txt");
  editor.modified = true;
  editor.encoding = Latin1;
  editor.caret = 3;
  editor.anchor = 1;
}

void expectDirtyDocumentUnchanged() {
  EXPECT_EQ(documentText(), "former\ntext");
  EXPECT_STREQ(editor.path, "/former/path.txt");
  EXPECT_TRUE(editor.hasPath);
  EXPECT_TRUE(editor.modified);
  EXPECT_EQ(editor.encoding, Latin1);
  EXPECT_EQ(editor.undoStack.count, 1u);
  EXPECT_EQ(editor.caret, 3u);
  EXPECT_EQ(editor.lineCount, 2u);
}

void expectSingleAlert(const std::string& message, const std::string& detail) {
  ASSERT_EQ(capturedAlerts().size(), 1u);
  EXPECT_EQ(capturedAlerts()[0].message, message);
  EXPECT_EQ(capturedAlerts()[0].informative, detail);
  EXPECT_EQ(capturedAlerts()[0].buttons.size(), 1u);
}

}  // namespace

using LoadFileTest = FilesTest;

TEST_F(LoadFileTest, EmptyFileLoadsAsEmptyUtf8Document) {
  makeDirtyDocument();
  std::string path = pathOf("empty.txt");
  writeBytes(path, "");
  ASSERT_TRUE(loadFile(path.c_str()));
  EXPECT_EQ(textLength(), 0u);
  EXPECT_EQ(editor.encoding, Utf8);
  EXPECT_EQ(editor.path, path);
  EXPECT_TRUE(editor.hasPath);
  EXPECT_FALSE(editor.modified);
  EXPECT_EQ(editor.lineCount, 1u);
  EXPECT_TRUE(capturedAlerts().empty());
}

TEST_F(LoadFileTest, StateAfterLoadIsFresh) {
  makeDirtyDocument();
  editor.markedStart = 2;
  editor.markedLength = 1;
  editor.undoCoalescing = true;
  std::string path = pathOf("lines.txt");
  writeBytes(path, "one\ntwo\r\nthree");
  ASSERT_TRUE(loadFile(path.c_str()));
  EXPECT_EQ(documentText(), "one\ntwo\r\nthree");  // the carriage return stays
  EXPECT_EQ(editor.caret, 0u);
  EXPECT_EQ(editor.anchor, 0u);
  EXPECT_EQ(editor.markedStart, 0u);
  EXPECT_EQ(editor.markedLength, 0u);
  EXPECT_EQ(editor.undoStack.count, 0u);
  EXPECT_EQ(editor.redoStack.count, 0u);
  EXPECT_FALSE(editor.undoCoalescing);
  EXPECT_FALSE(editor.modified);
  EXPECT_EQ(editor.path, path);
  EXPECT_EQ(editor.lineCount, 3u);
  EXPECT_EQ(editor.longestLine, 5u);
  char title[4200];
  EXPECT_STREQ(formatTitle(title, sizeof title), "lines.txt \u2014 Brimlet");
  performUndo();  // nothing to undo: the former document's edit is gone
  EXPECT_EQ(documentText(), "one\ntwo\r\nthree");
  // UTF-8 text is adopted with the gap at its end.
  EXPECT_EQ(editor.gapStart, 14u);
  EXPECT_EQ(editor.gapLength, 64u);
  EXPECT_EQ(editor.capacity, 78u);
}

struct LoadCase {
  const char* name;
  std::string bytes;
  TextEncoding encoding;
  std::string text;
};

TEST_F(LoadFileTest, DetectsAndConvertsEachEncoding) {
  const LoadCase cases[] = {
      {"utf-8 c-cedilla", "\xC3\xA7", Utf8, "\xC3\xA7"},
      {"byte-order mark kept", "\xEF\xBB\xBFhi", Utf8, "\xEF\xBB\xBFhi"},
      {"1254 dotless i", "k\xFDz", Windows1254, "k\xC4\xB1z"},
      {"latin-1 with 81", "k\xFDz\x81", Latin1, "k\xC3\xBDz\xC2\x81"},
      {"1254 euro", "\x80", Windows1254, "\xE2\x82\xAC"},
      {"1254 9E stays a C1 control", "\x9E\xF0", Windows1254, "\xC2\x9E\xC4\x9F"},
      {"lone lead byte at the end", "ab\xC3", Windows1254, "ab\xC3\x83"},
      {"valid sequences split byte by byte", "\xC3\xA7\xFF", Windows1254, "\xC3\x83\xC2\xA7\xC3\xBF"},
      {"overlong nul", "\xC0\x80", Windows1254, "\xC3\x80\xE2\x82\xAC"},
  };
  for (const LoadCase& c : cases) {
    std::string path = pathOf("case.txt");
    writeBytes(path, c.bytes);
    ASSERT_TRUE(loadFile(path.c_str())) << c.name;
    EXPECT_EQ(editor.encoding, c.encoding) << c.name;
    EXPECT_EQ(documentText(), c.text) << c.name;
  }
  EXPECT_TRUE(capturedAlerts().empty());
}

TEST_F(LoadFileTest, ByteOrderMarkIsTheFirstCharacter) {
  std::string path = pathOf("bom.txt");
  writeBytes(path,
             "\xEF\xBB\xBF"
             "abc\n");
  ASSERT_TRUE(loadFile(path.c_str()));
  EXPECT_EQ(editor.encoding, Utf8);
  EXPECT_EQ(byteAt(0), 0xEF);
  EXPECT_EQ(nextCharStart(0), 3u);
  EXPECT_EQ(textLength(), 7u);
}

// The binary-file alert names the file, as the open alert does: a path given on
// the command line or dropped is on the screen nowhere else.
TEST_F(LoadFileTest, RegressionTheBinaryFileAlertNamedNoFile) {
  struct Case {
    bool turkish;
    const char* message;
    const char* detail;
  } cases[] = {{false, "File is not a text file.", "Binary files cannot be opened."},
               {true, "Dosya metin dosyası değil.", "İkili (binary) dosyalar açılamaz."}};
  std::string path = pathOf("binary.bin");
  writeBytes(path, std::string("text\0more", 9));
  for (const Case& c : cases) {
    resetAlertCapture();
    makeDirtyDocument();
    editor.turkish = c.turkish;
    EXPECT_FALSE(loadFile(path.c_str()));
    expectSingleAlert(c.message, path + ": " + c.detail);
    expectDirtyDocumentUnchanged();
  }
}

// Bytes this process has read so far (rchar of /proc/self/io), or -1.
static long long bytesReadByThisProcess() {
  FILE* io = fopen("/proc/self/io", "r");
  if (!io) return -1;
  long long rchar = -1;
  if (fscanf(io, "rchar: %lld", &rchar) != 1) rchar = -1;
  fclose(io);
  return rchar;
}

// A huge binary file used to be read whole before the NUL check refused it
// (4 GB of NULs took seconds and gigabytes). The read now stops at the first
// block with a NUL: same alert, document unchanged, and only that block read.
TEST_F(LoadFileTest, HugeBinaryFileIsRefusedWithoutBeingReadWhole) {
  constexpr off_t kHuge = off_t{256} << 20;
  std::string sparse = pathOf("zeros.bin");
  {
    int fd = open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, kHuge), 0);  // a sparse file of NULs
    close(fd);
  }
  std::string tail = pathOf("nul-then-text.bin");
  writeBytes(tail, std::string("text\0more", 9) + std::string(32u << 20, 'x'));
  for (const std::string& path : {sparse, tail}) {
    std::string answer = runInChild([&] {
      makeDirtyDocument();
      long long before = bytesReadByThisProcess();
      if (before < 0) return std::string("<no /proc/self/io>");
      bool loaded = loadFile(path.c_str());
      long long read = bytesReadByThisProcess() - before;
      std::string result = loaded ? "loaded" : "refused";
      for (const CapturedAlert& alert : capturedAlerts())
        result += "|" + alert.message + "|" + alert.informative;
      if (documentText() != "former\ntext" || !editor.modified || editor.encoding != Latin1)
        result += "|document changed";
      // One block of the file, and room for whatever else the load reads.
      if (read > static_cast<long long>(4u << 20)) result += "|read " + std::to_string(read) + " bytes";
      return result;
    });
    EXPECT_EQ(answer, "refused|File is not a text file.|" + path + ": Binary files cannot be opened.")
        << path;
  }
}

// The kernel's files say size 0 and make their text as they are read: they
// opened as empty documents. Each is read to its end (its last line whole);
// /proc/self/smaps is longer than the first read's buffer.
TEST_F(LoadFileTest, RegressionFilesThatSaySizeZeroOpenedEmpty) {
  struct Case {
    const char* path;
    const char* lineInIt;  // begins a line somewhere in the text
    const char* lastLine;  // begins the text's last line
  } cases[] = {
      {"/proc/cpuinfo", "processor", ""},
      {"/proc/self/maps", "", ""},
      {"/proc/self/smaps", "Size:", "VmFlags:"},
      {"/proc/self/status", "Name:", "nonvoluntary_ctxt_switches:"},
  };
  for (const Case& c : cases) {
    struct stat status;
    ASSERT_EQ(stat(c.path, &status), 0) << c.path;
    ASSERT_EQ(status.st_size, 0) << c.path << " says its size";
    resetAlertCapture();
    makeDirtyDocument();
    ASSERT_TRUE(loadFile(c.path)) << c.path;
    EXPECT_TRUE(capturedAlerts().empty()) << c.path;
    std::string text = documentText();
    ASSERT_GT(text.size(), 20u) << c.path;
    EXPECT_EQ(text.back(), '\n') << c.path;
    EXPECT_NE(("\n" + text).find(std::string("\n") + c.lineInIt), std::string::npos) << c.path;
    size_t lastStart = text.rfind('\n', text.size() - 2);
    std::string last = text.substr(lastStart == std::string::npos ? 0 : lastStart + 1);
    EXPECT_EQ(last.rfind(c.lastLine, 0), 0u) << c.path << " ends with " << last;
    EXPECT_EQ(editor.encoding, Utf8);
    EXPECT_STREQ(editor.path, c.path);
    EXPECT_FALSE(editor.modified);
  }
  // The read buffer was outgrown: the text of smaps is far longer than 64 KB here.
  ASSERT_TRUE(loadFile("/proc/self/smaps"));
  EXPECT_GT(textLength(), 64u * 1024);
}

TEST_F(LoadFileTest, MissingFileShowsTheOpenErrorInTurkish) {
  makeDirtyDocument();
  editor.turkish = true;
  std::string path = pathOf("missing.txt");
  EXPECT_FALSE(loadFile(path.c_str()));
  expectSingleAlert("Dosya açılamadı.", path + ": " + strerror(ENOENT));
  EXPECT_EQ(capturedAlerts()[0].buttons[0], "Tamam");
  expectDirtyDocumentUnchanged();
}

// Only a regular file loads. A directory is refused as one; a FIFO or a device
// used to be refused with "Is a directory" too, which misleads: its detail now
// says it is not a regular file. Opening a FIFO for reading must not wait for a
// writer either (it used to hang the editor), so each case runs in a child with
// a time limit.
TEST_F(LoadFileTest, FifoAndDeviceAreRefusedAsNotRegularFilesAndADirectoryAsADirectory) {
  std::string fifo = pathOf("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  struct Case {
    const char* what;
    std::string path;
    bool turkish;
    std::string expected;
  } cases[] = {
      {"directory", dir, false, "Could not open file.|" + dir + ": " + strerror(EISDIR)},
      {"directory", dir, true, "Dosya açılamadı.|" + dir + ": " + strerror(EISDIR)},
      {"fifo", fifo, false, "Could not open file.|" + fifo + ": Not a regular file"},
      {"fifo", fifo, true, "Dosya açılamadı.|" + fifo + ": Normal bir dosya değil"},
      {"character device", "/dev/null", false, "Could not open file.|/dev/null: Not a regular file"},
      {"character device", "/dev/null", true, "Dosya açılamadı.|/dev/null: Normal bir dosya değil"},
  };
  for (const Case& c : cases) {
    std::string answer = runInChild(
        [&] {
          makeDirtyDocument();
          editor.turkish = c.turkish;
          bool loaded = loadFile(c.path.c_str());
          std::string result = loaded ? "loaded" : "refused";
          for (const CapturedAlert& alert : capturedAlerts())
            result += "|" + alert.message + "|" + alert.informative;
          if (documentText() != "former\ntext" || !editor.modified || editor.encoding != Latin1 ||
              strcmp(editor.path, "/former/path.txt") != 0)
            result += "|document changed";
          return result;
        },
        10);
    EXPECT_EQ(answer, "refused|" + c.expected) << c.what << (c.turkish ? " in Turkish" : "");
  }
}

TEST_F(LoadFileTest, SymbolicLinkToARegularFileIsAccepted) {
  std::string target = pathOf("target.txt");
  std::string link = pathOf("link.txt");
  writeBytes(target, "through the link");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_TRUE(loadFile(link.c_str()));
  EXPECT_EQ(documentText(), "through the link");
  EXPECT_EQ(editor.path, link);
}

// A path of exactly `total` bytes under `base`, through real directories of long names.
static std::string buildDeepPath(const std::string& base, size_t total) {
  std::string path = base;
  int fd = open(base.c_str(), O_RDONLY | O_DIRECTORY);
  while (total - path.size() > 250) {
    std::string name(200, 'd');
    mkdirat(fd, name.c_str(), 0755);
    int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
    path += "/" + name;
  }
  std::string file(total - path.size() - 1, 'f');
  int created = openat(fd, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (created >= 0) {
    (void)!write(created, "deep", 4);
    close(created);
  }
  close(fd);
  return path + "/" + file;
}

TEST_F(LoadFileTest, PathOf4096BytesIsTooLongAnd4095Opens) {
  std::string longest = buildDeepPath(dir, 4095);
  ASSERT_EQ(longest.size(), 4095u);
  ASSERT_TRUE(loadFile(longest.c_str()));
  EXPECT_EQ(documentText(), "deep");
  EXPECT_EQ(editor.path, longest);

  makeDirtyDocument();
  std::string tooLong = buildDeepPath(dir, 4096);
  ASSERT_EQ(tooLong.size(), 4096u);
  EXPECT_FALSE(loadFile(tooLong.c_str()));
  expectSingleAlert("Could not open file.", tooLong + ": " + strerror(ENAMETOOLONG));
  expectDirtyDocumentUnchanged();
}

TEST_F(LoadFileTest, ReloadingTheDocumentsOwnPathBufferWorks) {
  std::string path = pathOf("again.txt");
  writeBytes(path, "first");
  ASSERT_TRUE(loadFile(path.c_str()));
  writeBytes(path, "second");
  ASSERT_TRUE(loadFile(editor.path));
  EXPECT_EQ(documentText(), "second");
  EXPECT_EQ(editor.path, path);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// With the address space limited so that the file fits but its conversion does
// not (every byte 0x80, the euro sign, three bytes of UTF-8 each), the load
// reports that it could not decode.
TEST_F(LoadFileTest, ConversionBufferThatCannotBeAllocatedShowsTheDecodeAlert) {
  if (kAddressSanitizer) GTEST_SKIP() << "the address sanitizer reserves the whole address space";
  std::string path = pathOf("big1254.txt");
  std::string bytes(48u << 20, '\x80');
  writeBytes(path, bytes);
  std::string answer = runInChild([&] {
    makeDirtyDocument();
    editor.turkish = true;
    long pages = 0;
    FILE* statm = fopen("/proc/self/statm", "r");
    if (!statm || fscanf(statm, "%ld", &pages) != 1) return std::string("<no statm>");
    fclose(statm);
    rlim_t room = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (96u << 20);
    rlimit limit = {room, room};
    if (setrlimit(RLIMIT_AS, &limit) != 0) return std::string("<no limit>");
    bool loaded = loadFileAndWait(path);
    std::string result = loaded ? "loaded" : "refused";
    for (const CapturedAlert& alert : capturedAlerts())
      result += "|" + alert.message + "|" + alert.informative;
    if (documentText() != "former\ntext" || !editor.modified || editor.encoding != Latin1)
      result += "|changed";
    return result;
  });
  EXPECT_EQ(answer, "refused|Dosya çözümlenemedi.|Kodlama tespit edilemedi.");
}

// A large file is validated in pieces on several threads, cut where a
// character starts: a four-byte character across every cut, at each of its
// offsets, loads as UTF-8 with its bytes; a fault at a cut is found, whichever
// side of it its bytes lie.
TEST_F(LoadFileTest, LargeFileIsValidatedInPiecesAcrossTheirCuts) {
  const uint64_t size = kMinPiecedLength + (8u << 20) + 3;
  unsigned pieces = pieceCountFor(size);
  ASSERT_GT(pieces, 1u) << "this machine validates in one piece";
  std::string base(size, 'a');
  for (uint64_t i = 99; i < size; i += 100) base[i] = '\n';
  const std::string emoji = "\xF0\x9F\x98\x80";
  std::string path = pathOf("large.txt");
  for (uint64_t shift = 0; shift < 4; shift++) {
    std::string bytes = base;
    for (unsigned k = 1; k < pieces; k++) bytes.replace(pieceStart(size, pieces, k) - shift, 4, emoji);
    writeBytes(path, bytes);
    ASSERT_TRUE(loadFileAndWait(path));
    EXPECT_EQ(editor.encoding, Utf8) << "shift " << shift;
    ASSERT_EQ(textLength(), size);
    for (unsigned k = 1; k < pieces; k++) {
      uint64_t at = pieceStart(size, pieces, k) - shift;
      for (uint64_t i = 0; i < 4; i++)
        EXPECT_EQ(byteAt(at + i), static_cast<uint8_t>(emoji[i])) << k << " " << shift;
    }
  }
  struct Fault {
    const char* what;
    std::string bytes;
    uint64_t before;  // bytes of it before the cut
  };
  const Fault faults[] = {
      {"a lone continuation at the cut", "\x80", 0},
      {"a lead cut off by ASCII after the cut", "\xE2\x82", 1},
      {"a fifth byte after the cut", "\xF0\x9F\x98\x80\x80", 2},
      {"continuations only across the cut", "\x80\x80\x80\x80\x80", 2},
  };
  uint64_t cut = pieceStart(size, pieces, pieces / 2);
  for (const Fault& fault : faults) {
    std::string bytes = base;
    bytes.replace(cut - fault.before, fault.bytes.size(), fault.bytes);
    writeBytes(path, bytes);
    ASSERT_TRUE(loadFileAndWait(path));
    EXPECT_EQ(editor.encoding, Windows1254) << fault.what;
  }
}

// A large Windows-1254 or Latin-1 file is measured in pieces on several
// threads: three-byte characters in every piece give the exact length, and
// one Latin-1 mark in the last piece alone makes the whole file Latin-1.
TEST_F(LoadFileTest, LargeSingleByteFileIsMeasuredInPieces) {
  const uint64_t size = kMinPiecedLength + (8u << 20) + 1;
  unsigned pieces = pieceCountFor(size);
  ASSERT_GT(pieces, 1u) << "this machine measures in one piece";
  std::string base(size, 'a');
  for (uint64_t i = 0; i < size; i += 1000) base[i] = '\xFD';  // ı in Windows-1254, ý in Latin-1
  for (unsigned k = 0; k < pieces; k++) base[pieceStart(size, pieces, k) + 7] = '\x80';  // € in Windows-1254
  std::string path = pathOf("single-byte.txt");
  for (bool marked : {false, true}) {
    std::string bytes = base;
    if (marked) bytes[size - 2] = '\x81';
    writeBytes(path, bytes);
    ASSERT_TRUE(loadFileAndWait(path));
    EXPECT_EQ(editor.encoding, marked ? Latin1 : Windows1254);
    uint64_t high = 0, euro = 0;
    for (unsigned char b : bytes) {
      high += b >= 0x80;
      euro += b == 0x80;
    }
    // Every high byte takes two bytes; the euro sign three in Windows-1254.
    EXPECT_EQ(textLength(), size + high + (marked ? 0 : euro)) << (marked ? "Latin-1" : "Windows-1254");
    uint64_t at = pieceStart(size, pieces, pieces - 1) + 7;  // the last piece's sign, after its start's ı
    uint64_t before = 0;
    for (uint64_t i = 0; i < at; i++)
      before += static_cast<unsigned char>(bytes[i]) >= 0x80 ? 1 + (!marked && bytes[i] == '\x80') : 0;
    std::string expected = marked ? "\xC2\x80" : "\xE2\x82\xAC";
    for (uint64_t i = 0; i < expected.size(); i++)
      EXPECT_EQ(byteAt(at + before + i), static_cast<uint8_t>(expected[i]));
  }
}

// A large Windows-1254 or Latin-1 file is converted in place in pieces on
// several threads (each piece's head, which the pieces before it overwrite,
// copied aside first), or in one piece when the heads would be large: at a
// few densities of high bytes the text equals the plain conversion into a
// buffer of its own.
TEST_F(LoadFileTest, LargeSingleByteFileConvertedInPiecesEqualsAPlainConversion) {
  const uint64_t size = kMinPiecedLength + (8u << 20) + 11;
  ASSERT_GT(pieceCountFor(size), 1u) << "this machine converts in one piece";
  std::string path = pathOf("convert.txt");
  uint64_t seed = 1254;
  struct Variant {
    unsigned perThousand;
    bool latin1;
  };
  for (Variant variant : {Variant{1, false}, Variant{60, false}, Variant{30, true}, Variant{500, false}}) {
    {
      unsigned perThousand = variant.perThousand;
      bool latin1 = variant.latin1;
      std::string bytes(size, 'x');
      for (uint64_t i = 0; i < size; i++) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        uint32_t r = static_cast<uint32_t>(seed >> 33);
        if (r % 1000 < perThousand)
          bytes[i] = static_cast<char>(0x80 + (r >> 10) % 0x80);
        else if ((r >> 20) % 50 == 0)
          bytes[i] = '\n';
      }
      // No Latin-1 mark but where asked for, at the very end.
      for (char& c : bytes)
        if (c == '\x81' || c == '\x8D' || c == '\x8E' || c == '\x8F' || c == '\x90' || c == '\x9D')
          c = '\xE7';
      if (latin1) bytes[size - 1] = '\x9D';
      TextEncoding encoding = latin1 ? Latin1 : Windows1254;
      std::vector<uint8_t> expected(3 * size + 1);
      expected.resize(
          singleByteToUtf8(reinterpret_cast<const uint8_t*>(bytes.data()), size, encoding, expected.data()));
      writeBytes(path, bytes);
      ASSERT_TRUE(loadFileAndWait(path));
      EXPECT_EQ(editor.encoding, encoding) << perThousand;
      std::string text = documentText();
      EXPECT_TRUE(text.size() == expected.size() && memcmp(text.data(), expected.data(), text.size()) == 0)
          << perThousand << " high bytes in a thousand, " << (latin1 ? "Latin-1" : "Windows-1254");
    }
  }
}

namespace {

// A value of /proc/meminfo ("MemAvailable", "MemTotal") in bytes; 0 when absent.
uint64_t meminfoBytes(const char* field) {
  FILE* meminfo = fopen("/proc/meminfo", "re");
  if (!meminfo) return 0;
  char line[256];
  unsigned long long kilobytes = 0;
  std::string format = std::string(field) + ": %llu kB";
  while (fgets(line, sizeof line, meminfo))
    if (sscanf(line, format.c_str(), &kilobytes) == 1) break;
  fclose(meminfo);
  return static_cast<uint64_t>(kilobytes) * 1024;
}

// The bytes a size such as "18.2 GB" or "18,2 GB" stands for; 0 when it is no such size.
double sizeInBytes(const std::string& number, const std::string& unit) {
  std::string plain = number;
  for (char& c : plain)
    if (c == ',') c = '.';
  const char* const units[] = {"kB", "MB", "GB", "TB"};
  double scale = 1000;
  for (const char* u : units) {
    if (unit == u) return std::stod(plain) * scale;
    scale *= 1000;
  }
  return 0;
}

// A sparse file of `size` bytes whose first `textBytes` are lines of text.
void makeSparseText(const std::string& path, uint64_t size, uint64_t textBytes) {
  std::string text(textBytes, 'a');
  for (uint64_t i = 59; i < textBytes; i += 60) text[i] = '\n';
  writeBytes(path, text);
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0) << strerror(errno);
  close(fd);
}

}  // namespace

// A text file larger than the free memory was read until the kernel ended the
// editor. It is refused before a byte of it is read, the alert naming its size
// and the free memory, in either language; the document stays as it was.
TEST_F(LoadFileTest, RegressionAFileLargerThanTheFreeMemoryWasReadUntilTheKernelEndedTheEditor) {
  uint64_t available = meminfoBytes("MemAvailable");
  ASSERT_GT(available, 0u) << "no MemAvailable in /proc/meminfo";
  // Whole gigabytes and a half beyond twice the free memory: "<n>.5 GB" in the alert.
  const uint64_t size = (available * 2 / 1000000000 + 1) * 1000000000 + 500000000;
  const std::string sizeText = std::to_string(size / 1000000000);
  std::string path = pathOf("larger than memory.txt");
  makeSparseText(path, size, 4u << 20);
  struct Case {
    bool turkish;
    std::string message, pattern;
  };
  const Case cases[] = {
      {false, "Not enough memory to open the file.",
       "the file is " + sizeText + "\\.5 GB, ([0-9]+\\.[0-9]) (kB|MB|GB|TB) of memory are free\\."},
      {true, "Dosyayı açmaya yetecek bellek yok.",
       "dosya " + sizeText + ",5 GB, boş bellek ([0-9]+,[0-9]) (kB|MB|GB|TB)\\."},
  };
  for (const Case& c : cases) {
    resetAlertCapture();
    makeDirtyDocument();
    editor.turkish = c.turkish;
    long long before = bytesReadByThisProcess();
    ASSERT_GE(before, 0) << "no /proc/self/io";
    EXPECT_FALSE(loadFileAndWait(path));
    long long read = bytesReadByThisProcess() - before;
    // Not even the first block: only the few lines of /proc the check reads.
    EXPECT_LT(read, 64 * 1024) << "bytes read";
    expectDirtyDocumentUnchanged();
    ASSERT_EQ(capturedAlerts().size(), 1u);
    EXPECT_EQ(capturedAlerts()[0].message, c.message);
    std::smatch match;
    const std::string& detail = capturedAlerts()[0].informative;
    ASSERT_TRUE(std::regex_match(
        detail, match, std::regex(std::regex_replace(path, std::regex("[.]"), "\\.") + ": " + c.pattern)))
        << detail;
    // The free memory named is the machine's, as it stood about then.
    double named = sizeInBytes(match[1], match[2]);
    uint64_t now = meminfoBytes("MemAvailable");
    EXPECT_GT(named, 0.7 * static_cast<double>(std::min(available, now))) << detail;
    EXPECT_LT(named, 1.3 * static_cast<double>(std::max(available, now))) << detail;
  }
}

// Under a data-size limit (ulimit -d) the free memory is what is left below it:
// a file larger than that is refused with the alert naming the room left, and
// one that fits loads whole under the same limit.
TEST_F(LoadFileTest, UnderADataLimitAFileBeyondItIsRefusedAndOneWithinItLoads) {
  std::string large = pathOf("large.txt"), small = pathOf("small.txt");
  makeSparseText(large, 80u << 20, 80u << 20);
  makeSparseText(small, 24u << 20, 24u << 20);
  std::string answer = runInChild([&] {
    unsigned long long dataKb = 0;
    if (FILE* status = fopen("/proc/self/status", "re")) {
      char line[256];
      while (fgets(line, sizeof line, status))
        if (sscanf(line, "VmData: %llu kB", &dataKb) == 1) break;
      fclose(status);
    }
    if (dataKb == 0) return std::string("<no VmData>");
    rlimit limit = {};
    getrlimit(RLIMIT_DATA, &limit);
    limit.rlim_cur = dataKb * 1024 + (64u << 20);
    if (setrlimit(RLIMIT_DATA, &limit) != 0) return std::string("<no limit>");
    makeDirtyDocument();
    long long before = bytesReadByThisProcess();
    bool loaded = loadFileAndWait(large);
    long long read = bytesReadByThisProcess() - before;
    std::string result = loaded ? "loaded" : "refused";
    for (const CapturedAlert& alert : capturedAlerts())
      result += "|" + alert.message + "|" + alert.informative;
    if (documentText() != "former\ntext" || !editor.modified) result += "|document changed";
    if (read >= 64 * 1024) result += "|read " + std::to_string(read) + " bytes";
    resetAlertCapture();
    bool fits = loadFileAndWait(small);
    result += fits && textLength() == (24u << 20) && capturedAlerts().empty() && !editor.modified
                  ? "|small loaded"
                  : "|small not loaded";
    return result;
  });
  std::smatch match;
  ASSERT_TRUE(std::regex_match(answer, match,
                               std::regex("refused\\|Not enough memory to open the file\\.\\|" +
                                          std::regex_replace(large, std::regex("[.]"), "\\.") +
                                          ": the file is 83\\.9 MB, ([0-9]+\\.[0-9]) (kB|MB) of memory "
                                          "are free\\.\\|small loaded")))
      << answer;
  double named = sizeInBytes(match[1], match[2]);
  EXPECT_GT(named, 0.0) << answer;
  EXPECT_LE(named, 64.0 * (1u << 20)) << answer;
}
