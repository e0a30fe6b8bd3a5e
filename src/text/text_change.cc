#include "text/text_change.h"

#include "text/gap_buffer.h"

namespace {

void merge(TextChange& c, uint64_t offset, uint64_t removed, uint64_t inserted) {
  if (!c.any) {
    c.any = true;
    c.from = offset;
    c.to = offset + inserted;
    c.oldLength = textLength() - inserted + removed;
    return;
  }
  if (c.whole) return;
  // Where the old span's end lies after this edit, then the union with the edit.
  uint64_t end = c.to;
  if (end > offset) end = end >= offset + removed ? end - removed + inserted : offset + inserted;
  if (end < offset + inserted) end = offset + inserted;
  if (offset < c.from) c.from = offset;
  c.to = end;
}

void replaced(TextChange& c) {
  c.any = true;
  c.whole = true;
  c.from = 0;
  c.to = textLength();
  c.oldLength = 0;
}

// Spans closer than this are one: a record of the bytes between costs less than a second record.
constexpr uint64_t kSpanJoin = 256;

// Folds the edit into the journal's spans: the spans it touches (or nearly) become one
// with it, those behind it move, and when there are too many the two closest join.
void mergeSpans(ChangedSpans& s, uint64_t offset, uint64_t removed, uint64_t inserted) {
  if (s.whole) return;
  uint64_t editEnd = offset + removed;  // in the text before the edit
  uint64_t from = offset, to = offset + inserted;
  int64_t delta = static_cast<int64_t>(inserted) - static_cast<int64_t>(removed);
  uint32_t first = s.count, last = 0;  // the spans joined
  for (uint32_t i = 0; i < s.count; i++) {
    if (s.to[i] + kSpanJoin < offset || s.from[i] > editEnd + kSpanJoin) continue;
    if (first == s.count) first = i;
    last = i;
  }
  if (first < s.count) {
    for (uint32_t i = first; i <= last; i++) {
      uint64_t end = s.to[i];
      // Where the span's end lies after the edit.
      end = end >= editEnd ? end - removed + inserted : (end > offset ? offset + inserted : end);
      uint64_t start = s.from[i] >= editEnd ? s.from[i] - removed + inserted : s.from[i];
      if (start > offset) start = s.from[i] >= editEnd ? start : offset;
      if (start < from) from = start;
      if (end > to) to = end;
      delta += s.delta[i];
    }
    uint32_t gone = last - first;
    for (uint32_t i = last + 1; i < s.count; i++) {
      s.from[i - gone] = s.from[i];
      s.to[i - gone] = s.to[i];
      s.delta[i - gone] = s.delta[i];
    }
    s.count -= gone;
    s.from[first] = from;
    s.to[first] = to;
    s.delta[first] = delta;
    for (uint32_t i = first + 1; i < s.count; i++) {
      s.from[i] = s.from[i] - removed + inserted;
      s.to[i] = s.to[i] - removed + inserted;
    }
    return;
  }
  uint32_t at = 0;
  while (at < s.count && s.from[at] < offset) at++;
  for (uint32_t i = s.count; i > at; i--) {
    s.from[i] = s.from[i - 1] - removed + inserted;
    s.to[i] = s.to[i - 1] - removed + inserted;
    s.delta[i] = s.delta[i - 1];
  }
  s.from[at] = from;
  s.to[at] = to;
  s.delta[at] = delta;
  s.count++;
  if (s.count < kJournalSpans) return;
  // Full: the two spans with the fewest unchanged bytes between them become one.
  uint32_t best = 0;
  for (uint32_t i = 1; i + 1 < s.count; i++)
    if (s.from[i + 1] - s.to[i] < s.from[best + 1] - s.to[best]) best = i;
  s.to[best] = s.to[best + 1];
  s.delta[best] += s.delta[best + 1];
  for (uint32_t i = best + 1; i + 1 < s.count; i++) {
    s.from[i] = s.from[i + 1];
    s.to[i] = s.to[i + 1];
    s.delta[i] = s.delta[i + 1];
  }
  s.count--;
}

}  // namespace

void noteTextChange(uint64_t offset, uint64_t removed, uint64_t inserted) {
  merge(editor.textChange, offset, removed, inserted);
  // The journal starts from the text as it was last loaded or saved: the first edit after
  // that is the first change it needs.
  if (!editor.modified) editor.unjournaled = ChangedSpans{};
  mergeSpans(editor.unjournaled, offset, removed, inserted);
}

void noteTextReplaced() {
  replaced(editor.textChange);
  editor.unjournaled = ChangedSpans{};
  editor.unjournaled.whole = true;
}

TextChange takeTextChange() {
  TextChange c = editor.textChange;
  editor.textChange = TextChange{};
  return c;
}
