/*
 * Folds successive edits into one span, in offsets of the current text, until takeTextChange hands
 * it over and resets it.
 */
#include "text/text_change.h"

#include "text/gap_buffer.h"

void noteTextChange(uint64_t offset, uint64_t removed, uint64_t inserted) {
  TextChange& c = editor.textChange;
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
  // With the span ending at 15, replacing 2 bytes at 12 by 5 gives 15 - 2 + 5 = 18.
  if (end > offset) end = end >= offset + removed ? end - removed + inserted : offset + inserted;
  if (end < offset + inserted) end = offset + inserted;
  if (offset < c.from) c.from = offset;
  c.to = end;
}

void noteTextReplaced() {
  TextChange& c = editor.textChange;
  c.any = true;
  c.whole = true;
  c.from = 0;
  c.to = textLength();
  c.oldLength = 0;
}

TextChange takeTextChange() {
  TextChange c = editor.textChange;
  editor.textChange = TextChange{};
  return c;
}
