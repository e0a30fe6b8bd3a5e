#include "shell/title_status.h"

#include <cstdio>
#include <cstring>

#include "display/caret.h"
#include "display/display_rows.h"
#include "display/render.h"
#include "files/background_load.h"
#include "input/clipboard.h"
#include "search/find_bar.h"
#include "shell/bridging.h"
#include "shell/editor_state.h"
#include "shell/idle_gap.h"
#include "shell/journal_timer.h"
#include "shell/load_input.h"
#include "shell/window.h"
#include "text/gap_buffer.h"
#include "text/line_characters.h"
#include "text/line_ends.h"

char* formatTitle(char* buffer, unsigned long capacity) {
  const char* name;
  if (editor.hasPath) {
    const char* slash = strrchr(editor.path, '/');
    name = slash ? slash + 1 : editor.path;
  } else {
    name = editor.turkish ? "Adsız" : "Untitled";
  }
  const char* mark = editor.modified ? "\u2022 " : "";
  snprintf(buffer, capacity, "%s%s \u2014 Brimlet", mark, name);
  return buffer;
}

void updateTitle() {
  if (!editor.window) return;
  char title[4200];
  formatTitle(title, sizeof title);
  msg<void>(editor.window, sel("setTitle:"), makeString(title));
  msg<void>(editor.window, sel("setDocumentEdited:"), static_cast<BOOL>(editor.modified));
}

void markModified() {
  scheduleJournalWrite();
  if (editor.modified) return;
  editor.modified = true;
  updateTitle();
}

// Characters before the caret in its line. When the line's whole count is
// kept (as it is for a long line being typed into) and the caret is nearer
// the line's end, only the characters after it are counted: a key at the end
// of a line of megabytes then counts nothing.
static uint64_t charactersBeforeCaret(uint64_t line, uint64_t start) {
  uint64_t before = editor.caret - start;
  uint64_t length = lineLength(line);
  const LineChars& kept = editor.lineChars;
  if (before <= length && length - before < before && kept.known && kept.start == start &&
      kept.bytes == length)
    return kept.chars - countCharacters(editor.caret, length - before);
  return countCharacters(start, before);
}

namespace {

// The status text being built: parts joined by " · ", cut to the capacity.
struct StatusText {
  char* buffer;
  unsigned long capacity;
  unsigned long length;
};

void appendStatusPart(StatusText& text, const char* part) {
  if (text.length + 1 >= text.capacity) return;
  int wrote = snprintf(text.buffer + text.length, text.capacity - text.length, "%s%s",
                       text.length ? " \u00b7 " : "", part);
  if (wrote < 0) return;
  text.length += static_cast<unsigned long>(wrote);
  if (text.length >= text.capacity) text.length = text.capacity - 1;
}

const char* encodingName(TextEncoding encoding) {
  switch (encoding) {
    case Windows1254:
      return "Windows-1254";
    case Latin1:
      return "Latin-1";
    case Utf8:
      break;
  }
  return "UTF-8";
}

}  // namespace

char* formatStatus(char* buffer, unsigned long capacity) {
  if (capacity == 0) return buffer;
  buffer[0] = '\0';
  StatusText text{buffer, capacity, 0};
  // While a file loads the caret stands still (input waits for the load): its
  // progress takes the place of the caret's line and column.
  if (loadRunning()) {
    uint64_t loaded = 0, total = 0;
    loadProgress(&loaded, &total);
    unsigned percent = 0;
    if (total > 0)
      percent = static_cast<unsigned>(static_cast<double>(loaded < total ? loaded : total) * 100.0 /
                                      static_cast<double>(total));
    char progress[48];
    snprintf(progress, sizeof progress, editor.turkish ? "Yükleniyor %%%u" : "Loading %u %%", percent);
    appendStatusPart(text, progress);
    return buffer;
  }
  uint64_t line = lineOfOffset(editor.caret);
  uint64_t start = lineStart(line);
  size_t column = 1 + charactersBeforeCaret(line, start);
  char place[64];
  snprintf(place, sizeof place, editor.turkish ? "Satır %zu, Sütun %zu" : "Line %zu, Col %zu",
           static_cast<size_t>(line + 1), column);
  appendStatusPart(text, place);
  // What Save writes and what Return inserts.
  appendStatusPart(text, encodingName(editor.encoding));
  appendStatusPart(text, documentUsesCrLf() ? "CRLF" : "LF");
  return buffer;
}

namespace {
char statusNote[160];
}  // namespace

void setStatusNote(const char* note) {
  snprintf(statusNote, sizeof statusNote, "%s", note ? note : "");
  updateStatusBar();
}

void updateStatusBar() {
  // The last step after every caret move and edit: the primary selection
  // follows the selection from here, and the text's gap the caret.
  updatePrimarySelection();
  scheduleIdleGapMove();
  if (loadRunning()) scheduleLoadProgress();
  if (!editor.statusLabel) return;
  char text[kStatusCapacity + sizeof statusNote];
  formatStatus(text, kStatusCapacity);
  if (statusNote[0]) snprintf(text + strlen(text), sizeof text - strlen(text), " · %s", statusNote);
  msg<void>(editor.statusLabel, sel("setStringValue:"), makeString(text));
}

void delegateToggleStatusBar(id, SEL, id sender) {
  bool wasHidden = editor.statusBarHidden;
  if (editor.statusLabel && editor.scrollView) {
    editor.statusBarHidden = !wasHidden;
    msg<void>(editor.statusLabel, sel("setHidden:"), static_cast<BOOL>(editor.statusBarHidden));
    CGRect bounds = msg<CGRect>(msg<id>(editor.window, sel("contentView")), sel("bounds"));
    CGFloat strip = editor.statusBarHidden ? 0 : kStatusStripHeight;
    msg<void>(editor.scrollView, sel("setFrame:"),
              makeRect(0, strip, bounds.size.width, bounds.size.height - strip));
    fitTextAreaToFindBar();
    updateDocumentSize();
    invalidateAll();
    updateCaret();
  }
  msg<void>(sender, sel("setState:"), static_cast<NSInteger>(wasHidden ? 1 : 0));
}
