// What the recovery journal costs a key. Keys go through insertAtCaret, the
// path every typed character takes (without a window the refresh operations
// return at once), into a 10 MB document loaded from a real file. "Off" is
// typing as it was before the journal: no write is ever made (the spans are
// still kept, as an edit always keeps them). "On" makes the journal's write,
// on this thread, whenever kJournalDelay has passed since the last one, as the
// run loop's timer does, and the writer thread syncs the records meanwhile.
// Also: the main thread's part of one write after a burst of keys, and the
// span bookkeeping of one edit by itself.
//
// Figures: keys per second (items_per_second) and the time of one key.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "files/journal.h"
#include "files/journal_format.h"
#include "files/journal_writer.h"
#include "files/load_file.h"
#include "shell/editor_state.h"
#include "shell/journal_timer.h"
#include "text/gap_buffer.h"
#include "text/selection.h"
#include "text/text_change.h"
#include "text/undo.h"

namespace {

std::string scratch;

// A 10 MB file in a private folder, loaded; the journal's folder is private too.
void loadTestDocument() {
  if (scratch.empty()) {
    char templ[] = "/tmp/brimlet-journal-bench-XXXXXX";
    scratch = mkdtemp(templ);
    setenv("XDG_STATE_HOME", (scratch + "/state").c_str(), 1);
    std::string text;
    for (int line = 0; text.size() < 10u << 20; line++)
      text += "satır " + std::to_string(line) + " lorem ipsum dolor\n";
    FILE* f = fopen((scratch + "/doc.txt").c_str(), "wb");
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }
  removeJournal();
  drainJournalWriter();
  releaseEditorState();
  initEditorState();
  loadFile((scratch + "/doc.txt").c_str());
  editor.caret = editor.anchor = textLength() / 2;
}

void typeKeys(benchmark::State& state, bool journal) {
  loadTestDocument();
  const uint8_t key = 'k';
  auto last = std::chrono::steady_clock::now();
  auto delay = std::chrono::duration<double>(kJournalDelay);
  uint64_t keys = 0;
  for (auto _ : state) {
    insertAtCaret(&key, 1);
    editor.modified = true;
    // Both read the clock, so that the difference is the journal's alone.
    auto now = std::chrono::steady_clock::now();
    if (now - last >= delay) {
      if (journal) writeJournalNow();
      last = now;
    }
    // A line's worth of keys, then a new line, so the text grows as typing does.
    if (++keys % 60 == 0) {
      const uint8_t newline = '\n';
      insertAtCaret(&newline, 1);
    }
    // The undo history of millions of keys would be measured too; typing starts a group now and then.
    if (keys % 4096 == 0) clearUndoHistory();
  }
  drainJournalWriter();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  removeJournal();
  drainJournalWriter();
}

void BM_KeyJournalOff(benchmark::State& state) { typeKeys(state, false); }
void BM_KeyJournalOn(benchmark::State& state) { typeKeys(state, true); }
BENCHMARK(BM_KeyJournalOff)->MinTime(2.0);
BENCHMARK(BM_KeyJournalOn)->MinTime(2.0);

// One write on the main thread after the keys of half a second (10, at 20 keys a second)
// in two places: the records are made and handed over; the sync happens elsewhere.
void BM_OneWrite(benchmark::State& state) {
  loadTestDocument();
  const uint8_t key = 'w';
  writeJournalNow();
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < 10; i++) {
      insertAtCaret(&key, 1);
      editor.modified = true;
    }
    editor.caret = editor.anchor = 100;
    insertAtCaret(&key, 1);
    editor.caret = editor.anchor = textLength() / 2;
    state.ResumeTiming();
    writeJournalNow();
  }
  drainJournalWriter();
  removeJournal();
  drainJournalWriter();
}
BENCHMARK(BM_OneWrite);

// The journal's span bookkeeping for one typed key, by itself.
void BM_SpanOfOneKey(benchmark::State& state) {
  loadTestDocument();
  editor.modified = true;
  uint64_t at = textLength() / 2;
  for (auto _ : state) {
    noteTextChange(at, 0, 1);
    benchmark::DoNotOptimize(editor.unjournaled);
    if (editor.unjournaled.to[0] - editor.unjournaled.from[0] > 4096) editor.unjournaled = ChangedSpans{};
  }
}
BENCHMARK(BM_SpanOfOneKey);

// The hash of a base file's bytes, which the writer thread makes before a large file's
// journal has its header: 64 MB in memory, in bytes per second.
void BM_BaseFileHash(benchmark::State& state) {
  std::string bytes(64u << 20, 'h');
  for (size_t i = 0; i < bytes.size(); i += 61) bytes[i] = '\n';
  JournalFileHasher* hasher = new JournalFileHasher;
  for (auto _ : state) {
    startFileHash(hasher);
    addToFileHash(hasher, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    benchmark::DoNotOptimize(finishFileHash(hasher));
  }
  delete hasher;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_BaseFileHash);

}  // namespace

BENCHMARK_MAIN();
