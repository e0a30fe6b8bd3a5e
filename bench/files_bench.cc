// Loading and saving 100 MB documents, against the floor of one read() of the
// same file plus a newline count in the same run; a 1 GB load against its own
// read floor; the ways of getting 1 GB of a file into fresh memory side by
// side (plain or 2 MB pages, populated up front, a copy from a mapping of the
// file, on one thread or in pieces on several); Windows-1254 loading beside
// UTF-8 loading; and UTF-8 validation of mostly non-ASCII text beside GLib's
// g_utf8_validate.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/encodings.h"
#include "files/load_file.h"
#include "files/piece_threads.h"
#include "files/read_whole.h"
#include "files/save_file.h"
#include "shell/editor_state.h"
#include "text/gap_buffer.h"

namespace {

// Both sizes are binary megabytes: 104,857,600 bytes and 1,073,741,824 bytes. The throughput
// figures of the file benchmarks count these constants and not a measured size, so the files main
// writes must have exactly these lengths.
constexpr size_t kSize = 100u << 20;
constexpr size_t kHugeSize = 1024u << 20;
// Filled in by main before the benchmarks run, and only read by them.
std::string directory;
std::string utf8Path, windows1254Path, savePath, hugePath;

// Lines of 40 to 120 bytes, mostly ASCII with Turkish letters in UTF-8 or Windows-1254.
std::string makeText(bool utf8) {
  // A line holds 40 to 119 characters, at most 119 * 2 + 1 = 239 bytes in UTF-8, so the 256 spare
  // bytes cover the overshoot of the last line and the string is not reallocated while it grows.
  // The seed is fixed, so each run gets the same text.
  std::string text;
  text.reserve(kSize + 256);
  unsigned seed = 1254;
  const char* letters[] = {utf8 ? "\xC4\xB1" : "\xFD", utf8 ? "\xC5\x9F" : "\xFE", utf8 ? "\xC4\x9F" : "\xF0",
                           utf8 ? "\xC3\xA7" : "\xE7"};
  while (text.size() < kSize) {
    seed = seed * 1103515245u + 12345u;
    size_t length = 40 + (seed >> 16) % 80;
    for (size_t i = 0; i < length; i++) {
      seed = seed * 1103515245u + 12345u;
      // Of 64 values, 0 gives a Turkish letter, 1 to 9 a space, and 10 to 63 an ASCII letter: 10
      // gives 'k', 63 gives 'l' (63 % 26 = 11).
      unsigned r = (seed >> 16) % 64;
      if (r == 0)
        text += letters[(seed >> 8) % 4];
      else
        text.push_back(static_cast<char>(r < 10 ? ' ' : 'a' + r % 26));
    }
    text.push_back('\n');
  }
  // The loop ends past kSize, so the text is cut back to it; the closing newline replaces the last
  // byte instead of being added, which keeps the length exact.
  text.resize(kSize);
  text.back() = '\n';
  return text;
}

// One write() must take all the bytes; a short write counts as a failure and aborts, so no
// benchmark runs on a partial file.
void writeFile(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) abort();
  close(fd);
}

// One read() of the whole file into a fresh malloc'd block, and a count of its newlines.
void readFloor(benchmark::State& state, const std::string& path, size_t bytes) {
  // Opening, allocating and freeing are all inside the timed loop, so the floor includes the page
  // faults of fresh memory, as a load into a new block would.
  for (auto _ : state) {
    int fd = open(path.c_str(), O_RDONLY);
    struct stat st;
    fstat(fd, &st);
    size_t size = static_cast<size_t>(st.st_size);
    char* buffer = static_cast<char*>(malloc(size));
    size_t got = 0;
    // read() may bring less than was asked for, so it continues from `got`; end of file or an
    // error stops it, and only the bytes that arrived are searched.
    while (got < size) {
      ssize_t n = read(fd, buffer + got, size - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    close(fd);
    size_t lines = 1;
    // The step past each newline leaves p at most at buffer + got, where the length is 0 and
    // memchr returns null, which ends the loop. Lines start at 1, so "a\nb\n" counts as 3.
    for (const char* p = buffer; (p = static_cast<const char*>(memchr(p, '\n', buffer + got - p))); p++)
      lines++;
    benchmark::DoNotOptimize(lines);
    free(buffer);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_ReadFloor(benchmark::State& state) { readFloor(state, utf8Path, kSize); }
void BM_ReadFloor1GB(benchmark::State& state) { readFloor(state, hugePath, kHugeSize); }

// Ways of filling fresh memory with the 1 GB file (in the page cache).
enum FillWay {
  // The values are used twice as plain numbers: as indexes into kFillNames, and as the ends of the
  // DenseRange that registers BM_Fill1GB. A new way belongs between the first and the last, with
  // its name at the same place in the table.
  kPlainRead,
  kHugePagesRead,
  kPopulatedRead,
  kMappedCopy,
  kPlainPieces,
  kHugePagesPieces,
  kLoadRead
};
const char* const kFillNames[] = {
    "plain pages, one read",  "2 MB pages, one read",  "populated, one read",          "copy of a mapping",
    "plain pages, in pieces", "2 MB pages, in pieces", "readTextFile as the load does"};

// Shared by all the pieces of one fill; they only read these fields, and each writes its own range
// of the block.
struct FillPieces {
  int fd;
  uint8_t* block;
};

// pread takes its offset as an argument and leaves the descriptor's position alone, so several
// threads can share one fd. End of file aborts like an error does, so the file must reach `end`.
void readFillPiece(void* context, unsigned, uint64_t begin, uint64_t end) {
  FillPieces* fill = static_cast<FillPieces*>(context);
  while (begin < end) {
    ssize_t n = pread(fill->fd, fill->block + begin, end - begin, static_cast<off_t>(begin));
    if (n <= 0) abort();
    begin += static_cast<uint64_t>(n);
  }
}

void BM_Fill1GB(benchmark::State& state) {
  FillWay way = static_cast<FillWay>(state.range(0));
  state.SetLabel(kFillNames[way]);
  constexpr size_t kHugePage = 2u << 20;
  for (auto _ : state) {
    int fd = open(hugePath.c_str(), O_RDONLY);
    if (fd < 0) abort();
    size_t size = kHugeSize;
    uint8_t* block = nullptr;
    void* mapping = nullptr;
    // readTextFile allocates the block and fills it as well, so this way skips the filling step
    // below.
    if (way == kLoadRead) {
      uint64_t length = 0;
      bool hasNul = false;
      block = readTextFile(fd, size, &length, &hasNul);
      if (!block || length != size || hasNul) abort();
    } else if (way == kPopulatedRead) {
      // MAP_POPULATE has the kernel supply the pages during mmap, so the read that follows does
      // not fault them in one by one. `mapping` stays set because this block must go back through
      // munmap, not free.
      mapping =
          mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
      if (mapping == MAP_FAILED) abort();
      block = static_cast<uint8_t*>(mapping);
    } else if (way == kHugePagesRead || way == kHugePagesPieces) {
      // A 2 MB page can only back memory aligned to 2 MB, which malloc does not promise. The
      // madvise is a hint whose result is ignored: if the kernel declines, the same run goes on
      // with ordinary pages.
      void* aligned = nullptr;
      if (posix_memalign(&aligned, kHugePage, size) != 0) abort();
      madvise(aligned, size, MADV_HUGEPAGE);
      block = static_cast<uint8_t*>(aligned);
    } else {
      block = static_cast<uint8_t*>(malloc(size));
      if (!block) abort();
    }
    if (way == kMappedCopy) {
      // The mapping of the file is populated too, so the copy mostly measures memcpy and the
      // faults of the malloc'd block.
      void* file = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
      if (file == MAP_FAILED) abort();
      memcpy(block, file, size);
      munmap(file, size);
    } else if (way == kPlainPieces || way == kHugePagesPieces) {
      // `fill` lives on this stack frame and fd is closed right after, so every piece has to be
      // finished when runInPieces returns.
      FillPieces fill = {fd, block};
      runInPieces(size, pieceCountFor(size), readFillPiece, &fill);
    } else if (way != kLoadRead) {
      // The single-read ways use the same function as the pieces, called once on this thread for
      // the whole range, so only the splitting differs.
      FillPieces fill = {fd, block};
      readFillPiece(&fill, 0, 0, size);
    }
    close(fd);
    benchmark::DoNotOptimize(block[size / 2]);
    if (mapping)
      munmap(mapping, size);
    else
      free(block);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kHugeSize));
}

void BM_LoadUtf8_1GB(benchmark::State& state) {
  for (auto _ : state) {
    if (!loadFile(hugePath.c_str())) abort();
    benchmark::DoNotOptimize(editor.lineCount);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kHugeSize));
}

// Mostly non-ASCII text: words of Turkish, Cyrillic and Greek letters (two
// bytes each), now and then a three-byte sign, between spaces and newlines.
const std::string& nonAsciiText() {
  // Built on the first call and kept, so both validators walk the same bytes.
  static std::string text;
  if (!text.empty()) return text;
  text.reserve(kSize + 8);
  const char* letters[] = {"\xC4\xB1", "\xC5\x9F", "\xC4\x9F", "\xC3\xA7", "\xD0\xB4", "\xD0\xB6",
                           "\xD1\x8F", "\xCE\xB1", "\xCE\xBB", "\xCF\x89", "\xC3\xB6", "\xC3\xBC"};
  unsigned seed = 7;
  while (text.size() < kSize) {
    seed = seed * 1103515245u + 12345u;
    // Out of 100 draws, 12 are spaces, 2 newlines, 2 three-byte signs and 84 two-byte letters:
    // about 174 of 188 bytes are non-ASCII.
    unsigned r = (seed >> 16) % 100;
    if (r < 12)
      text += ' ';
    else if (r < 14)
      text += '\n';
    else if (r < 16)
      text += "\xE2\x82\xAC";
    else
      text += letters[(seed >> 8) % 12];
  }
  // Drops bytes until the text fits and ends in ASCII. Continuation bytes (0x80 to 0xBF) and lead
  // bytes (0xC0 and up) both go, so no character is left cut in half, though a whole one at the
  // end is removed too. The result can be shorter than kSize, which is why its benchmarks report
  // text.size().
  while (text.size() > kSize || (static_cast<uint8_t>(text.back()) & 0xC0) == 0x80 ||
         static_cast<uint8_t>(text.back()) >= 0xC0)
    text.pop_back();
  return text;
}

void BM_ValidateNonAscii(benchmark::State& state) {
  const std::string& text = nonAsciiText();
  // Checked once before timing, so the loop is known to measure a text that is accepted to its
  // end.
  if (!isValidUtf8(reinterpret_cast<const uint8_t*>(text.data()), text.size())) abort();
  for (auto _ : state)
    benchmark::DoNotOptimize(isValidUtf8(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_GlibValidateNonAscii(benchmark::State& state) {
  const std::string& text = nonAsciiText();
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) abort();
  for (auto _ : state)
    benchmark::DoNotOptimize(g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The walk a UTF-8 load makes over bytes already in memory (NUL search and validation).
void BM_DetectUtf8InMemory(benchmark::State& state) {
  std::string text = makeText(true);
  for (auto _ : state) {
    TextEncoding encoding;
    benchmark::DoNotOptimize(
        detectTextEncoding(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &encoding));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_LoadUtf8(benchmark::State& state) {
  for (auto _ : state) {
    if (!loadFile(utf8Path.c_str())) abort();
    benchmark::DoNotOptimize(editor.lineCount);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_LoadWindows1254(benchmark::State& state) {
  for (auto _ : state) {
    if (!loadFile(windows1254Path.c_str())) abort();
    benchmark::DoNotOptimize(editor.lineCount);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void saveLoaded(benchmark::State& state, const std::string& source) {
  if (!loadFile(source.c_str())) abort();
  snprintf(editor.path, kPathCapacity, "%s", savePath.c_str());
  // The stamp is the loaded file's: kept, the save would ask whether to overwrite
  // "another program's" file, and there is no one to answer.
  editor.diskStamp = FileStamp{};
  for (auto _ : state) {
    editor.modified = true;
    if (!saveDocument(false)) abort();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_SaveUtf8(benchmark::State& state) { saveLoaded(state, utf8Path); }

// A file with a second hard link is rewritten in place, its former bytes kept in the
// state folder until the rewrite is synced; with state folder 0 (none can be made) the
// rewrite goes without that copy, as it did before the copy was kept.
void BM_SaveHardLinked(benchmark::State& state) {
  std::string folder = directory + (state.range(0) ? "/state" : "/not-a-folder/state");
  setenv("XDG_STATE_HOME", folder.c_str(), 1);
  if (!state.range(0)) writeFile(directory + "/not-a-folder", "a file where the folder would be");
  std::string second = savePath + ".second-link";
  writeFile(savePath, "");
  if (link(savePath.c_str(), second.c_str()) != 0) abort();
  if (!loadFile(utf8Path.c_str())) abort();
  snprintf(editor.path, kPathCapacity, "%s", savePath.c_str());
  editor.diskStamp = FileStamp{};  // the loaded file's, not the saved one's
  for (auto _ : state) {
    editor.modified = true;
    if (!saveDocument(false)) abort();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
  unlink(second.c_str());
  unlink((directory + "/not-a-folder").c_str());
  rmdir((directory + "/state/brimlet").c_str());
  rmdir((directory + "/state").c_str());
}
void BM_SaveWindows1254(benchmark::State& state) { saveLoaded(state, windows1254Path); }

}  // namespace

BENCHMARK(BM_ReadFloor)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DetectUtf8InMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadUtf8)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LoadWindows1254)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ValidateNonAscii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlibValidateNonAscii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFloor1GB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LoadUtf8_1GB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Fill1GB)->Unit(benchmark::kMillisecond)->DenseRange(kPlainRead, kLoadRead)->Iterations(3);
BENCHMARK(BM_SaveUtf8)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SaveWindows1254)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SaveHardLinked)->Unit(benchmark::kMillisecond)->Iterations(5)->Arg(0)->Arg(1);

int main(int argc, char** argv) {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array.
  char templ[] = "/tmp/brimlet-files-bench-XXXXXX";
  if (!mkdtemp(templ)) return 1;
  directory = templ;
  utf8Path = directory + "/utf8.txt";
  windows1254Path = directory + "/windows1254.txt";
  savePath = directory + "/saved.txt";
  hugePath = directory + "/huge.txt";
  writeFile(utf8Path, makeText(true));
  {
    // Ten copies of the 100 MB text and a little more, as one 1 GB file.
    std::string text = makeText(true);
    int fd = open(hugePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) abort();
    // Ten full copies make 1000 MB, and the eleventh write takes the remaining 24 MB: min(100,
    // 1024 - 1000).
    for (size_t written = 0; written < kHugeSize; written += text.size()) {
      size_t n = std::min(text.size(), kHugeSize - written);
      if (write(fd, text.data(), n) != static_cast<ssize_t>(n)) abort();
    }
    close(fd);
  }
  writeFile(windows1254Path, makeText(false));
  // The load and save benchmarks work on the global editor, so its state has to exist before they
  // run.
  initEditorState();

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  releaseEditorState();
  // rmdir removes only an empty directory, so each file goes first. With a filter that skips the
  // save benchmarks there is no saved file, and that unlink fails without effect.
  unlink(utf8Path.c_str());
  unlink(windows1254Path.c_str());
  unlink(savePath.c_str());
  unlink(hugePath.c_str());
  rmdir(directory.c_str());
  return 0;
}
