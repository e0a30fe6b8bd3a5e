#include "text/selection.h"

#include "display/caret.h"
#include "display/display_rows.h"
#include "display/line_layout.h"
#include "display/render.h"
#include "platform/objc_msg.h"
#include "shell/editor_state.h"
#include "shell/title_status.h"
#include "text/gap_buffer.h"
#include "text/line_characters.h"
#include "text/line_ends.h"
#include "text/undo.h"

namespace {

// Beyond this many lines between the first and the last touched line a
// selection change drops the whole layout cache instead of line by line.
constexpr uint64_t kLineByLineRepaintLimit = 256;

void refreshAfterEdit(uint64_t firstLine) {
  invalidateFromRow(firstLine);
  updateDocumentSize();
  scrollCaretVisible();
  updateCaret();
  updateStatusBar();
}

}  // namespace

void setCaret(uint64_t offset, bool extend) {
  editor.undoCoalescing = false;
  offset = caretStopAt(offset);

  uint64_t oldMin = editor.caret < editor.anchor ? editor.caret : editor.anchor;
  uint64_t oldMax = editor.caret < editor.anchor ? editor.anchor : editor.caret;

  editor.caret = offset;
  if (!extend) editor.anchor = offset;
  editor.blinkPhase = 1;
  editor.goalX = -1;

  uint64_t newMin = editor.caret < editor.anchor ? editor.caret : editor.anchor;
  uint64_t newMax = editor.caret < editor.anchor ? editor.anchor : editor.caret;
  uint64_t lo = oldMin < newMin ? oldMin : newMin;
  uint64_t hi = oldMax > newMax ? oldMax : newMax;
  uint64_t firstLine = lineOfOffset(lo);
  uint64_t lastLine = lineOfOffset(hi);

  if (lastLine - firstLine > kLineByLineRepaintLimit) {
    invalidateAll();
  } else {
    // The touched lines' rows: with word wrap on, from the first row of the
    // first line to the last row of the last one.
    uint64_t firstRow = rowOfOffset(lineStart(firstLine));
    uint64_t endRow = lastLine + 1 < editor.lineCount ? rowOfOffset(lineStart(lastLine + 1)) : rowCount();
    for (uint64_t row = firstRow; row < endRow; ++row) dropCachedRow(row);
    invalidateSelection();
  }

  scrollCaretVisible();
  updateCaret();
  updateStatusBar();
}

void deleteSelection() {
  if (editor.caret == editor.anchor) return;
  uint64_t start = editor.caret < editor.anchor ? editor.caret : editor.anchor;
  uint64_t length =
      editor.caret < editor.anchor ? editor.anchor - editor.caret : editor.caret - editor.anchor;
  uint64_t line = lineOfOffset(start);
  deleteRange(start, length);
  editor.caret = caretStopAt(start);
  editor.anchor = editor.caret;
  editor.blinkPhase = 1;
  markModified();
  refreshAfterEdit(line);
}

void insertAtCaret(const uint8_t* bytes, uint64_t length) {
  if (length == 0) return;
  if (editor.caret != editor.anchor) deleteSelection();

  uint64_t at = editor.caret;
  uint64_t firstLine = lineOfOffset(at);
  insertBytes(at, bytes, length);
  recordInsert(at, length);
  // Only inserted text ending in a CR can leave the caret before an LF.
  editor.caret = bytes[length - 1] == '\r' ? caretStopAt(at + length) : at + length;
  editor.anchor = editor.caret;
  editor.blinkPhase = 1;
  markModified();

  noteLongerLines(firstLine, lineOfOffset(editor.caret));
  refreshAfterEdit(firstLine);
}

void noteLongerLines(uint64_t firstLine, uint64_t lastLine) {
  for (uint64_t line = firstLine; line <= lastLine; ++line) {
    // A line has no more characters than bytes: a shorter one cannot be longer.
    if (lineLength(line) <= editor.longestLine) continue;
    uint64_t chars = lineCharacters(line);
    if (chars > editor.longestLine) editor.longestLine = chars;
  }
}

void selectAllText() {
  editor.anchor = 0;
  setCaret(textLength(), true);
}
