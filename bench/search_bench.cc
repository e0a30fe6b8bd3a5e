// Find Next over a 100 MB and a 1 GB text whose only match is at the very
// end, against `grep -F -i -c` over the same bytes in a file, in the same
// run; each of the find bar's modes beside the plain find, forward to a match
// at the end and backward to one at the start; the count of a find bar
// pattern over 100 MB in the slices it is counted in between events; and
// Replace All of a pattern with a million matches in a 100 MB text, with its
// peak memory beyond the text itself.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "search/find.h"
#include "search/find_query.h"
#include "shell/editor_state.h"
#include "text/gap_buffer.h"
#include "text/undo.h"

namespace {

const char kPattern[] = "Brimlet-Needle";
std::string directory;

// Lines of 40 to 120 bytes of lower-case words and a few Turkish letters,
// with `pattern` once at the end (when not null).
std::string makeText(size_t size, const char* pattern) {
  std::string text;
  text.reserve(size + 64);
  unsigned seed = 1254;
  while (text.size() < size) {
    seed = seed * 1103515245u + 12345u;
    size_t length = 40 + (seed >> 16) % 80;
    for (size_t i = 0; i < length; i++) {
      seed = seed * 1103515245u + 12345u;
      unsigned r = (seed >> 16) % 64;
      if (r == 0)
        text += "\xC4\xB1";  // ı
      else
        text.push_back(static_cast<char>(r < 10 ? ' ' : 'a' + r % 26));
    }
    text.push_back('\n');
  }
  text.resize(size - (pattern ? strlen(pattern) + 1 : 0));
  if (pattern) text += std::string(pattern) + "\n";
  return text;
}

void makeDocument(size_t size, const std::string& file) {
  std::string text = makeText(size, kPattern);
  releaseEditorState();
  initEditorState();
  replaceAllText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  moveGap(textLength() / 2);  // a gap in the middle, as after an edit there
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) abort();
  close(fd);
}

void BM_FindNext(benchmark::State& state) {
  size_t size = static_cast<size_t>(state.range(0)) << 20;
  std::string file = directory + "/find.txt";
  makeDocument(size, file);
  uint64_t found = 0;
  for (auto _ : state) {
    found = findForward(reinterpret_cast<const uint8_t*>("brimlet-needle"), 14, 0);
    benchmark::DoNotOptimize(found);
  }
  if (found != textLength() - strlen(kPattern) - 1) state.SkipWithError("the match was not found at the end");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
  unlink(file.c_str());
}

void BM_FindNextGrepOnly(benchmark::State& state) {
  size_t size = static_cast<size_t>(state.range(0)) << 20;
  std::string file = directory + "/grep.txt";
  makeDocument(size, file);
  std::string command = "grep -F -i -c brimlet-needle " + file + " >/dev/null";
  if (system(command.c_str()) != 0) state.SkipWithError("grep failed");  // warm the page cache
  for (auto _ : state) {
    if (system(command.c_str()) != 0) state.SkipWithError("grep failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
  unlink(file.c_str());
}

// The find bar's modes over 100 MB whose only match is at the very end (a gap
// in the middle), each beside the plain find (mode 0, the ASCII fold) in the
// same run: Match case, Whole word, the Turkish fold, the Unicode fold of a
// non-ASCII pattern, and regular expressions starting with a letter, with a
// class of letters, with `.*` and with a class under Whole word; and a
// Turkish pattern starting with i, which PCRE2 finds no first byte for.
struct Mode {
  const char* name;
  const char* pattern;
  FindOptions options;
};
const Mode kModes[] = {
    {"plain", "brimlet-needle-", {false, false, false, false}},
    {"match_case", "Brimlet-Needle-", {true, false, false, false}},
    {"whole_word", "needle", {false, true, false, false}},
    {"turkish_fold", "brimlet-needle-iğne", {false, false, false, true}},
    {"unicode_fold", "needle-İĞNE", {false, false, false, false}},
    {"regex_literal_start", "brimlet-ne+dle-\\S+", {false, false, true, false}},
    {"regex_class_start", "[a-z]+-needle-", {false, false, true, false}},
    {"regex_dot_start", ".*needle-\xC4\xB0", {false, false, true, false}},
    {"regex_class_whole_word", "[a-z]+-needle-\\S+", {false, true, true, false}},
    {"turkish_i_start", "i\xC4\x9Fne", {false, false, false, true}},
};
constexpr int kModeCount = sizeof kModes / sizeof kModes[0];
const char kNeedle[] = "Brimlet-Needle-\xC4\xB0\xC4\x9Fne";  // Brimlet-Needle-İğne

// The editor holding `text`, with the gap in the middle, and the mode's query.
bool prepareMode(benchmark::State& state, const Mode& mode, const std::string& text, FindQuery* query) {
  releaseEditorState();
  initEditorState();
  replaceAllText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  moveGap(textLength() / 2);
  if (compileFindQuery(query, reinterpret_cast<const uint8_t*>(mode.pattern), strlen(mode.pattern),
                       mode.options, nullptr, 0))
    return true;
  state.SkipWithError("the pattern does not compile");
  return false;
}

void BM_FindMode(benchmark::State& state) {
  const Mode& mode = kModes[state.range(0)];
  static std::string text;
  if (text.empty()) text = makeText(100u << 20, kNeedle);
  FindQuery query;
  if (!prepareMode(state, mode, text, &query)) return;
  FindMatch match{};
  FindResult result = FindResult::None;
  for (auto _ : state) {
    state.PauseTiming();
    moveGap(textLength() / 2);  // back from where a search may have moved it
    state.ResumeTiming();
    result = findQueryForward(&query, 0, UINT64_MAX, &match);
    benchmark::DoNotOptimize(match);
  }
  // A match ends with the needle (`.*` takes the start of its line with it).
  if (result != FindResult::Found || match.start + match.length < textLength() - 40)
    state.SkipWithError("the match was not found at the end");
  state.SetLabel(mode.name);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  releaseFindQuery(&query);
}

// Find Previous from the end of 100 MB whose only match is at the very start.
void BM_FindModeBackward(benchmark::State& state) {
  const Mode& mode = kModes[state.range(0)];
  static std::string text;
  if (text.empty())
    text = std::string(kNeedle) + "\n" + makeText((100u << 20) - strlen(kNeedle) - 1, nullptr);
  FindQuery query;
  if (!prepareMode(state, mode, text, &query)) return;
  FindMatch match{};
  FindResult result = FindResult::None;
  for (auto _ : state) {
    state.PauseTiming();
    moveGap(textLength() / 2);
    state.ResumeTiming();
    result = findQueryBackward(&query, textLength(), &match);
    benchmark::DoNotOptimize(match);
  }
  if (result != FindResult::Found || match.start > 40)
    state.SkipWithError("the match was not found at the start");
  state.SetLabel(mode.name);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  releaseFindQuery(&query);
}

// The count of the find bar over 100 MB, as the bar counts: 8 MB of starts
// at a time, each slice between two events. longest_slice_ms is how long
// typing can wait for the count.
void BM_CountSlices(benchmark::State& state) {
  const Mode& mode = kModes[state.range(0)];
  static std::string text;
  if (text.empty()) text = makeText(100u << 20, kNeedle);
  FindQuery query;
  if (!prepareMode(state, mode, text, &query)) return;
  const uint64_t slice = 8u << 20;
  double longest = 0;
  uint64_t count = 0;
  for (auto _ : state) {
    count = 0;
    FindMatch m;
    for (uint64_t from = 0; from < textLength();) {
      timespec t0, t1;
      clock_gettime(CLOCK_MONOTONIC, &t0);
      uint64_t end = from + slice;
      while (findQueryForward(&query, from, end, &m) == FindResult::Found) {
        count++;
        from = m.start + m.length;
      }
      from = end;
      clock_gettime(CLOCK_MONOTONIC, &t1);
      double ms = static_cast<double>(t1.tv_sec - t0.tv_sec) * 1e3 +
                  static_cast<double>(t1.tv_nsec - t0.tv_nsec) / 1e6;
      if (ms > longest) longest = ms;
    }
  }
  if (count != 1) state.SkipWithError("the count is not 1");
  state.counters["longest_slice_ms"] = longest;
  state.SetLabel(mode.name);
  releaseFindQuery(&query);
}

long peakKilobytes() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// 100 MB with `matches` "ALI" among the words, each replaced by "Veli": the
// time stays that of one pass over the text whatever the number of matches.
// peak_growth_MB is how far the process's peak memory rose above its peak
// with the text alone (twice, counting the source string): one copy of the
// text after the first match is the expected cost.
void BM_ReplaceAll(benchmark::State& state) {
  const size_t size = 100u << 20;
  const size_t matches = static_cast<size_t>(state.range(0));
  std::string base = makeText(size, nullptr);
  for (size_t i = 0, step = size / matches; i < matches; i++) memcpy(&base[i * step + 1], "ALI", 3);
  double growth = 0;
  for (auto _ : state) {
    state.PauseTiming();
    releaseEditorState();
    initEditorState();
    replaceAllText(reinterpret_cast<const uint8_t*>(base.data()), base.size());
    long before = peakKilobytes();
    state.ResumeTiming();
    if (!replaceAllMatches(reinterpret_cast<const uint8_t*>("ali"), 3,
                           reinterpret_cast<const uint8_t*>("Veli"), 4))
      state.SkipWithError("no match");
    state.PauseTiming();
    double grown = static_cast<double>(peakKilobytes() - before) / 1024.0;
    if (grown > growth) growth = grown;
    state.counters["peak_growth_MB"] = growth;
    state.counters["text_MB"] = static_cast<double>(textLength()) / (1 << 20);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

}  // namespace

BENCHMARK(BM_FindNext)->Arg(100)->Arg(1024)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FindMode)->DenseRange(0, kModeCount - 1)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_FindModeBackward)->DenseRange(0, kModeCount - 1)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_CountSlices)->Arg(0)->Arg(6)->Arg(7)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FindNextGrepOnly)->Arg(100)->Arg(1024)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ReplaceAll)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/brimlet-search-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  directory = tmpl;
  initEditorState();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  rmdir(tmpl);
  return 0;
}
