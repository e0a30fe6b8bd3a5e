#include "input/keyboard.h"

#include <cstdlib>
#include <cstring>

#include "display/caret.h"
#include "display/display_rows.h"
#include "display/line_layout.h"
#include "display/render.h"
#include "input/clipboard.h"
#include "input/input_method.h"
#include "shell/bridging.h"
#include "shell/editor_state.h"
#include "shell/title_status.h"
#include "text/caret_stops.h"
#include "text/gap_buffer.h"
#include "text/line_ends.h"
#include "text/selection.h"
#include "text/undo.h"
#include "text/word_bytes.h"

namespace {

uint64_t selectionMin() { return editor.caret < editor.anchor ? editor.caret : editor.anchor; }
uint64_t selectionMax() { return editor.caret < editor.anchor ? editor.anchor : editor.caret; }

uint64_t currentLineStart() { return lineStart(lineOfOffset(editor.caret)); }
// Before the line end, also when it is a CR LF.
uint64_t currentLineEnd() { return lineContentEnd(lineOfOffset(editor.caret)); }

// The refresh after a deletion that placed the caret itself: it keeps
// undoCoalescing (runs of Backspace merge) and goalX.
void refreshAfterDeletion(uint64_t line) {
  editor.blinkPhase = 1;
  markModified();
  invalidateFromRow(line);
  updateDocumentSize();
  scrollCaretVisible();
  updateCaret();
  updateStatusBar();
}

void deleteBackward() {
  if (editor.caret != editor.anchor) {
    deleteSelection();
    return;
  }
  uint64_t c = editor.caret;
  if (c == 0) return;
  uint64_t p = backspaceStart(c);
  uint64_t line = lineOfOffset(p);
  deleteRange(p, c - p);
  // A CR left right before an LF joins it into one line end.
  editor.caret = caretStopAt(p);
  editor.anchor = editor.caret;
  refreshAfterDeletion(line);
}

void deleteForward() {
  if (editor.caret != editor.anchor) {
    deleteSelection();
    return;
  }
  uint64_t c = editor.caret;
  uint64_t n = nextCaretStop(c);
  if (n == c) return;
  uint64_t line = lineOfOffset(c);
  deleteRange(c, n - c);
  editor.caret = caretStopAt(c);
  editor.anchor = editor.caret;
  refreshAfterDeletion(line);
}

void insertByte(uint8_t byte) { insertAtCaret(&byte, 1); }

// Return: the line end the text already uses.
void insertLineEnd() {
  uint64_t length = 0;
  const uint8_t* bytes = documentLineEnd(&length);
  insertAtCaret(bytes, length);
}

// Start of the word before `offset`: back over the bytes that are no word
// bytes, then over the word. Non-word bytes are ASCII, and a word's bytes
// include every byte of its characters, so the result is a character start.
uint64_t wordStartBefore(uint64_t offset) {
  while (offset > 0 && !isWordByte(byteAt(offset - 1))) --offset;
  while (offset > 0 && isWordByte(byteAt(offset - 1))) --offset;
  return offset;
}

// End of the word after `offset`: over the bytes that are no word bytes, then over the word.
uint64_t wordEndAfter(uint64_t offset) {
  uint64_t t = textLength();
  while (offset < t && !isWordByte(byteAt(offset))) ++offset;
  while (offset < t && isWordByte(byteAt(offset))) ++offset;
  return offset;
}

// Ctrl+Backspace and Ctrl+Delete: the selection when there is one, else the
// bytes from the caret to `edge`. Always an undo step of its own: neither
// merged into a run of Backspace presses before it nor taking the next one in.
void deleteToWordEdge(bool backward) {
  if (editor.caret != editor.anchor) {
    deleteSelection();
    return;
  }
  uint64_t c = editor.caret;
  uint64_t edge = backward ? wordStartBefore(c) : wordEndAfter(c);
  if (edge == c) return;
  uint64_t start = backward ? edge : c;
  uint64_t line = lineOfOffset(start);
  editor.undoCoalescing = false;
  deleteRange(start, backward ? c - edge : edge - c);
  editor.undoCoalescing = false;
  editor.caret = caretStopAt(start);
  editor.anchor = editor.caret;
  editor.goalX = -1;
  refreshAfterDeletion(line);
}

// Whole rows that fit in the visible height of the clip view; at least 1.
uint64_t rowsPerPage() {
  if (!editor.scrollView || !(editor.lineHeight > 0)) return 1;
  CGRect clip = msg<CGRect>(msg<id>(editor.scrollView, sel("contentView")), sel("bounds"));
  double rows = clip.size.height / editor.lineHeight;
  return rows >= 2 ? static_cast<uint64_t>(rows) : 1;
}

// Scrolls the clip view by `rows` rows (negative: up), held inside the document.
void scrollByRows(int64_t rows) {
  if (!editor.scrollView || !editor.documentView) return;
  id clipView = msg<id>(editor.scrollView, sel("contentView"));
  CGRect clip = msg<CGRect>(clipView, sel("bounds"));
  CGRect document = msg<CGRect>(editor.documentView, sel("frame"));
  double y = clip.origin.y + static_cast<double>(rows) * editor.lineHeight;
  double bottom = document.size.height - clip.size.height;
  if (y > bottom) y = bottom;
  if (y < 0) y = 0;
  if (y == clip.origin.y) return;
  msg<void>(clipView, sel("scrollToPoint:"), CGPoint{clip.origin.x, y});
  msg<void>(editor.scrollView, sel("reflectScrolledClipView:"), clipView);
}

enum class Command {
  SelectAll,
  LeftExtend,
  RightExtend,
  UpExtend,
  DownExtend,
  LineStartExtend,
  LineEndExtend,
  Left,
  Right,
  Up,
  Down,
  LineStart,
  LineEnd,
  DocumentStart,
  DocumentEnd,
  DeleteBackward,
  DeleteForward,
  Newline,
  Tab,
  // Beyond the commands above, the keys every Linux editor has.
  PageUp,
  PageDown,
  PageUpExtend,
  PageDownExtend,
  WordLeft,
  WordRight,
  WordLeftExtend,
  WordRightExtend,
  DeleteWordBackward,
  DeleteWordForward,
  DocumentStartExtend,
  DocumentEndExtend,
};

struct CommandName {
  const char* name;
  Command command;
};

constexpr CommandName kCommands[] = {
    {"selectAll:", Command::SelectAll},
    {"moveLeftAndModifySelection:", Command::LeftExtend},
    {"moveRightAndModifySelection:", Command::RightExtend},
    {"moveUpAndModifySelection:", Command::UpExtend},
    {"moveDownAndModifySelection:", Command::DownExtend},
    {"moveToBeginningOfLineAndModifySelection:", Command::LineStartExtend},
    {"moveToEndOfLineAndModifySelection:", Command::LineEndExtend},
    {"moveLeft:", Command::Left},
    {"moveRight:", Command::Right},
    {"moveUp:", Command::Up},
    {"moveDown:", Command::Down},
    {"moveToBeginningOfLine:", Command::LineStart},
    {"moveToLeftEndOfLine:", Command::LineStart},
    {"moveToEndOfLine:", Command::LineEnd},
    {"moveToRightEndOfLine:", Command::LineEnd},
    {"moveToBeginningOfDocument:", Command::DocumentStart},
    {"moveToEndOfDocument:", Command::DocumentEnd},
    {"deleteBackward:", Command::DeleteBackward},
    {"deleteForward:", Command::DeleteForward},
    {"insertNewline:", Command::Newline},
    {"insertTab:", Command::Tab},
    {"pageUp:", Command::PageUp},
    {"pageDown:", Command::PageDown},
    {"pageUpAndModifySelection:", Command::PageUpExtend},
    {"pageDownAndModifySelection:", Command::PageDownExtend},
    {"moveWordLeft:", Command::WordLeft},
    {"moveWordRight:", Command::WordRight},
    {"moveWordLeftAndModifySelection:", Command::WordLeftExtend},
    {"moveWordRightAndModifySelection:", Command::WordRightExtend},
    {"deleteWordBackward:", Command::DeleteWordBackward},
    {"deleteWordForward:", Command::DeleteWordForward},
    {"moveToBeginningOfDocumentAndModifySelection:", Command::DocumentStartExtend},
    {"moveToEndOfDocumentAndModifySelection:", Command::DocumentEndExtend},
};

void run(Command command) {
  uint64_t c = editor.caret;
  uint64_t t = textLength();
  switch (command) {
    case Command::SelectAll:
      editor.anchor = 0;
      setCaret(t, true);
      break;
    case Command::LeftExtend:
      if (c != 0) setCaret(prevCaretStop(c), true);
      break;
    case Command::RightExtend:
      if (c < t) setCaret(nextCaretStop(c), true);
      break;
    case Command::UpExtend:
      moveVertically(false, true);
      break;
    case Command::DownExtend:
      moveVertically(true, true);
      break;
    case Command::LineStartExtend:
      setCaret(currentLineStart(), true);
      break;
    case Command::LineEndExtend:
      setCaret(currentLineEnd(), true);
      break;
    case Command::Left:
      setCaret(c == editor.anchor ? prevCaretStop(c) : selectionMin(), false);
      break;
    case Command::Right:
      setCaret(c == editor.anchor ? nextCaretStop(c) : selectionMax(), false);
      break;
    case Command::Up:
      moveVertically(false, false);
      break;
    case Command::Down:
      moveVertically(true, false);
      break;
    case Command::LineStart:
      setCaret(currentLineStart(), false);
      break;
    case Command::LineEnd:
      setCaret(currentLineEnd(), false);
      break;
    case Command::DocumentStart:
      setCaret(0, false);
      break;
    case Command::DocumentEnd:
      setCaret(t, false);
      break;
    case Command::DeleteBackward:
      deleteBackward();
      break;
    case Command::DeleteForward:
      deleteForward();
      break;
    case Command::Newline:
      insertLineEnd();
      break;
    case Command::Tab:
      insertByte(0x09);
      break;
    case Command::PageUp:
    case Command::PageUpExtend:
      movePage(false, command == Command::PageUpExtend);
      break;
    case Command::PageDown:
    case Command::PageDownExtend:
      movePage(true, command == Command::PageDownExtend);
      break;
    case Command::WordLeft:
    case Command::WordLeftExtend:
      setCaret(wordStartBefore(c), command == Command::WordLeftExtend);
      break;
    case Command::WordRight:
    case Command::WordRightExtend:
      setCaret(wordEndAfter(c), command == Command::WordRightExtend);
      break;
    case Command::DeleteWordBackward:
      deleteToWordEdge(true);
      break;
    case Command::DeleteWordForward:
      deleteToWordEdge(false);
      break;
    case Command::DocumentStartExtend:
      setCaret(0, true);
      break;
    case Command::DocumentEndExtend:
      setCaret(t, true);
      break;
  }
}

}  // namespace

id plainString(id object) {
  if (!object) return nullptr;
  if (msg<BOOL>(object, sel("respondsToSelector:"), sel("string"))) return msg<id>(object, sel("string"));
  return object;
}

void viewKeyDown(id self, SEL, id event) {
  id events = msg<id>(cls("NSArray"), sel("arrayWithObject:"), event);
  msg<void>(self, sel("interpretKeyEvents:"), events);
}

void viewInsertText(id self, SEL cmd, id text) {
  // Text arriving while a composition is shown commits it: inserted at the
  // caret it would land inside the marked bytes, which then go with them.
  if (editor.markedLength > 0) {
    viewInsertTextReplacementRange(self, cmd, text, NSRange{NSNotFound, 0});
    return;
  }
  size_t length = 0;
  char* bytes = copyUtf8(plainString(text), &length);
  if (!bytes) return;
  if (length != 0) insertAtCaret(reinterpret_cast<const uint8_t*>(bytes), length);
  free(bytes);
}

void viewDoCommandBySelector(id, SEL, SEL command) {
  // Escape ends a paste that is still waiting for its text.
  if (command && sel_isEqual(command, sel("cancelOperation:")) && cancelPaste()) return;
  if (command) runKeyboardCommand(sel_getName(command));
}

bool runKeyboardCommand(const char* name) {
  for (const CommandName& entry : kCommands) {
    if (strcmp(entry.name, name) == 0) {
      run(entry.command);
      return true;
    }
  }
  return false;
}

bool keyboardCommandEdits(const char* name) {
  for (const CommandName& entry : kCommands) {
    if (strcmp(entry.name, name) != 0) continue;
    switch (entry.command) {
      case Command::DeleteBackward:
      case Command::DeleteForward:
      case Command::Newline:
      case Command::Tab:
      case Command::DeleteWordBackward:
      case Command::DeleteWordForward:
        return true;
      default:
        return false;
    }
  }
  return false;
}

void moveVertically(bool down, bool extend) { moveByRows(down, 1, extend); }

void moveByRows(bool down, uint64_t rows, bool extend) {
  uint64_t c = editor.caret;
  uint64_t row = rowOfOffset(c);
  double goal = editor.goalX;
  if (goal < 0) {
    uint64_t start = rowStart(row);
    goal = prefixWidth(start, c - start);
    editor.goalX = goal;
  }
  if (down) {
    if (rows >= rowCount() - row) {
      setCaret(textLength(), extend);
      return;
    }
    row += rows;
  } else {
    if (rows > row) {
      setCaret(0, extend);
      return;
    }
    row -= rows;
  }
  setCaret(rowStart(row) + offsetForX(row, goal), extend);
  editor.goalX = goal;
}

void movePage(bool down, bool extend) {
  uint64_t rows = rowsPerPage();
  // The view moves by the page first, so that the caret, moved by as many
  // rows, is in view already and keeps its place on the screen.
  scrollByRows(down ? static_cast<int64_t>(rows) : -static_cast<int64_t>(rows));
  moveByRows(down, rows, extend);
}
