#include "input/keyboard.h"

#include <cstdlib>
#include <cstring>

#include "display/caret.h"
#include "display/display_rows.h"
#include "display/line_layout.h"
#include "display/render.h"
#include "shell/bridging.h"
#include "shell/editor_state.h"
#include "shell/title_status.h"
#include "text/gap_buffer.h"
#include "text/selection.h"
#include "text/undo.h"

namespace {

uint64_t selectionMin() { return editor.caret < editor.anchor ? editor.caret : editor.anchor; }
uint64_t selectionMax() { return editor.caret < editor.anchor ? editor.anchor : editor.caret; }

uint64_t currentLineStart() { return lineStart(lineOfOffset(editor.caret)); }
uint64_t currentLineEnd() {
  uint64_t line = lineOfOffset(editor.caret);
  return lineStart(line) + lineLength(line);
}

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
  uint64_t p = prevCharStart(c);
  uint64_t line = lineOfOffset(p);
  deleteRange(p, c - p);
  editor.caret = p;
  editor.anchor = p;
  refreshAfterDeletion(line);
}

void deleteForward() {
  if (editor.caret != editor.anchor) {
    deleteSelection();
    return;
  }
  uint64_t c = editor.caret;
  uint64_t n = nextCharStart(c);
  if (n == c) return;
  uint64_t line = lineOfOffset(c);
  deleteRange(c, n - c);
  editor.anchor = c;
  refreshAfterDeletion(line);
}

void insertByte(uint8_t byte) { insertAtCaret(&byte, 1); }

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
      if (c != 0) setCaret(prevCharStart(c), true);
      break;
    case Command::RightExtend:
      if (c < t) setCaret(nextCharStart(c), true);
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
      setCaret(c == editor.anchor ? prevCharStart(c) : selectionMin(), false);
      break;
    case Command::Right:
      setCaret(c == editor.anchor ? nextCharStart(c) : selectionMax(), false);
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
      insertByte(0x0A);
      break;
    case Command::Tab:
      insertByte(0x09);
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

void viewInsertText(id, SEL, id text) {
  size_t length = 0;
  char* bytes = copyUtf8(plainString(text), &length);
  if (!bytes) return;
  if (length != 0) insertAtCaret(reinterpret_cast<const uint8_t*>(bytes), length);
  free(bytes);
}

void viewDoCommandBySelector(id, SEL, SEL command) {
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

void moveVertically(bool down, bool extend) {
  uint64_t c = editor.caret;
  uint64_t row = rowOfOffset(c);
  double goal = editor.goalX;
  if (goal < 0) {
    uint64_t start = rowStart(row);
    goal = prefixWidth(start, c - start);
    editor.goalX = goal;
  }
  if (down) {
    if (row + 1 >= rowCount()) {
      setCaret(textLength(), extend);
      return;
    }
    ++row;
  } else {
    if (row == 0) {
      setCaret(0, extend);
      return;
    }
    --row;
  }
  setCaret(rowStart(row) + offsetForX(row, goal), extend);
  editor.goalX = goal;
}
