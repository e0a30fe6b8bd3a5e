#include "display/render.h"

#include "display/line_layout.h"
#include "shell/editor_state.h"

void invalidateAll() {
  dropCachedRowsFrom(0);
  if (editor.documentView) msg<void>(editor.documentView, sel("setNeedsDisplay:"), static_cast<BOOL>(YES));
}

void invalidateFromRow(uint64_t row) {
  if (editor.wordWrap) {
    invalidateAll();
    return;
  }
  dropCachedRowsFrom(row);
  if (editor.documentView) msg<void>(editor.documentView, sel("setNeedsDisplay:"), static_cast<BOOL>(YES));
}

void scrollCaretVisible() {
  if (!editor.documentView) return;
  // The caret rectangle needs line layout, which the window brings.
}
