/*
 * Turns edits of the text into groups on an undo stack and replays them in either direction.
 * Recording an edit empties the redo stack, then extends the newest group or pushes a new one;
 * undo runs a group's edits backwards, redo runs them forwards, and both then move the group to
 * the other stack. The state lives in `editor`: the two stacks, the merging flag, and the saved
 * position, held as an undo stack count plus a flag telling that no count stands for the saved
 * text any more.
 */
#include "text/undo.h"

#include <cstdlib>
#include <cstring>

#include "display/caret.h"
#include "display/display_rows.h"
#include "display/render.h"
#include "shell/editor_state.h"
#include "shell/journal_timer.h"
#include "shell/title_status.h"
#include "text/gap_buffer.h"
#include "text/line_ends.h"

namespace {

constexpr uint64_t kFirstStackCapacity = 8;
constexpr uint64_t kFirstEditCapacity = 4;

// Appends a zeroed group to `stack`, growing it 0 -> 8 -> 16 ...; returns the new group.
UndoGroup* pushGroup(UndoHistory& stack) {
  if (stack.count == stack.capacity) {
    uint64_t capacity = stack.capacity ? stack.capacity * 2 : kFirstStackCapacity;
    stack.entries = static_cast<UndoGroup*>(reallocOrDie(stack.entries, capacity * sizeof(UndoGroup)));
    stack.capacity = capacity;
  }
  UndoGroup* group = &stack.entries[stack.count++];
  // Grown memory holds garbage, and appendEdit relies on a null array with zero counts. The
  // returned pointer lasts until the next push to this stack, which may move the array.
  memset(group, 0, sizeof *group);
  return group;
}

// Appends an edit to `group`, growing its array 0 -> 4 -> 8 ...
void appendEdit(UndoGroup& group, int32_t kind, uint64_t offset, uint8_t* bytes, uint64_t length) {
  if (group.editCount == group.editCapacity) {
    uint64_t capacity = group.editCapacity ? group.editCapacity * 2 : kFirstEditCapacity;
    group.edits = static_cast<UndoEdit*>(reallocOrDie(group.edits, capacity * sizeof(UndoEdit)));
    group.editCapacity = capacity;
  }
  UndoEdit& edit = group.edits[group.editCount++];
  edit.kind = kind;
  edit.offset = offset;
  edit.bytes = bytes;
  edit.length = length;
}

void freeGroup(UndoGroup& group) {
  for (uint64_t i = 0; i < group.editCount; ++i) free(group.edits[i].bytes);
  free(group.edits);
  memset(&group, 0, sizeof group);
}

void clearStack(UndoHistory& stack) {
  for (uint64_t i = 0; i < stack.count; ++i) freeGroup(stack.entries[i]);
  free(stack.entries);
  stack.entries = nullptr;
  stack.count = 0;
  stack.capacity = 0;
}

// Moves the newest group of `from` onto `to`; the slot it leaves owns nothing.
void moveNewestGroup(UndoHistory& from, UndoHistory& to) {
  // Copied out and cleared so that the edit array has one owner; a reference the caller holds to
  // this slot reads zeros afterwards.
  UndoGroup moved = from.entries[from.count - 1];
  memset(&from.entries[from.count - 1], 0, sizeof(UndoGroup));
  from.count -= 1;
  *pushGroup(to) = moved;
}

// The newest group is about to take another edit: when the saved text is the
// one right after it, no undo position holds that text any more.
void noteNewestGroupChanges() {
  // Merging changes the text but not the count: saved at 3 groups, one more typed letter joins
  // group 3, and the count alone would still say unmodified.
  if (editor.undoStack.count == editor.savedUndoCount) editor.savedUndoLost = true;
}

UndoEdit* lastEditOfNewestGroup() {
  if (editor.undoStack.count == 0) return nullptr;
  UndoGroup& group = editor.undoStack.entries[editor.undoStack.count - 1];
  if (group.editCount == 0) return nullptr;
  return &group.edits[group.editCount - 1];
}

// Caret and anchor at `offset` (kept inside the text), then the refresh that follows undo and redo.
void finishHistoryStep(uint64_t offset) {
  offset = caretStopAt(offset);
  editor.caret = offset;
  editor.anchor = offset;
  editor.blinkPhase = 1;
  editor.undoCoalescing = false;
  // Needs the stack counts as they are after the group has moved. Saved at 3, an undo to 2 sets
  // the flag and the redo back to 3 clears it.
  editor.modified = editor.savedUndoLost || editor.undoStack.count != editor.savedUndoCount;
  // The journal takes the undone edits, or goes when the document is back at its saved text.
  scheduleJournalWrite();
  updateTitle();
  invalidateAll();
  updateDocumentSize();
  scrollCaretVisible();
  updateCaret();
  updateStatusBar();
}

}  // namespace

bool isSingleCharacter(const uint8_t* bytes, uint64_t length) {
  uint64_t starts = 0;
  for (uint64_t i = 0; i < length; ++i) {
    // Stops at the second character, so a long block is not scanned to its end.
    if (!isContinuationByte(bytes[i]) && ++starts > 1) return false;
  }
  return starts == 1;
}

void recordInsert(uint64_t offset, uint64_t length) {
  if (length == 0) return;
  clearRedo();
  bool single = countCharacters(offset, length) == 1;
  UndoEdit* last = lastEditOfNewestGroup();
  // An insertion that already holds its bytes cannot grow, as its length would no longer match the
  // copy.
  if (editor.undoCoalescing && single && last && last->kind == kUndoInsert && !last->bytes) {
    UndoGroup& group = editor.undoStack.entries[editor.undoStack.count - 1];
    // Typing at 10 and then 11 gives one edit at 10 of length 2, with caretAfter 12; an insertion
    // anywhere else starts a new group.
    if (offset == group.caretAfter) {
      noteNewestGroupChanges();
      last->length += length;
      group.caretAfter = offset + length;
      return;
    }
  }
  UndoGroup* group = pushGroup(editor.undoStack);
  group->caretBefore = offset;
  group->caretAfter = offset + length;
  appendEdit(*group, kUndoInsert, offset, nullptr, length);
  editor.undoCoalescing = single;
}

void deleteRange(uint64_t offset, uint64_t length) {
  if (length == 0) return;
  // The copy has to come before removeBytes, while the bytes are still in the text; the history
  // then owns it.
  uint8_t* block = copyRangeToNewBuffer(offset, length);
  recordDelete(offset, block, length);
  removeBytes(offset, length);
}

void recordDelete(uint64_t offset, uint8_t* bytes, uint64_t length) {
  clearRedo();
  bool single = isSingleCharacter(bytes, length);
  UndoEdit* last = lastEditOfNewestGroup();
  if (editor.undoCoalescing && single && last && last->kind == kUndoDelete) {
    UndoGroup& group = editor.undoStack.entries[editor.undoStack.count - 1];
    // The first test is a backward run: after [4, 5) goes, caretAfter is 4 and [3, 4) ends there.
    // The second is a forward run, where each deletion starts at the same offset.
    if (offset + length == group.caretAfter || offset == group.caretAfter) {
      noteNewestGroupChanges();
      appendEdit(group, kUndoDelete, offset, bytes, length);
      group.caretAfter = offset;
      return;
    }
  }
  UndoGroup* group = pushGroup(editor.undoStack);
  // Taken from the live caret, so a caller has to record the deletion before it moves the caret.
  group->caretBefore = editor.caret;
  group->caretAfter = offset;
  appendEdit(*group, kUndoDelete, offset, bytes, length);
  editor.undoCoalescing = single;
}

void recordReplace(uint64_t offset, uint8_t* removed, uint64_t removedLength, uint64_t insertedLength,
                   uint64_t caretBefore, uint64_t caretAfter) {
  clearRedo();
  UndoGroup* group = pushGroup(editor.undoStack);
  group->caretBefore = caretBefore;
  group->caretAfter = caretAfter;
  // Undo replays from the last edit back: the new text goes, then the old returns.
  if (removedLength)
    appendEdit(*group, kUndoDelete, offset, removed, removedLength);
  else
    free(removed);
  // No bytes are stored because they are in the text; performUndo copies them out when it removes
  // them.
  if (insertedLength) appendEdit(*group, kUndoInsert, offset, nullptr, insertedLength);
  editor.undoCoalescing = false;
}

// Has to run before the new group is pushed. Saved at 3 and undone to 1, further edits could bring
// the count back to 3 with different text.
void clearRedo() {
  // The saved text among the undone groups cannot be reached again.
  if (editor.redoStack.count > 0 && editor.savedUndoCount > editor.undoStack.count)
    editor.savedUndoLost = true;
  clearStack(editor.redoStack);
}

void clearUndoHistory() {
  clearStack(editor.undoStack);
  clearStack(editor.redoStack);
  editor.undoCoalescing = false;
  markSavedUndoPosition();
}

void markSavedUndoPosition() {
  editor.savedUndoCount = editor.undoStack.count;
  editor.savedUndoLost = false;
}

void performUndo() {
  if (editor.undoStack.count == 0) return;
  UndoGroup& group = editor.undoStack.entries[editor.undoStack.count - 1];
  // Offsets are valid for the text as it was when each edit was made, so the edits are taken back
  // newest first.
  for (uint64_t i = group.editCount; i-- > 0;) {
    UndoEdit& edit = group.edits[i];
    if (edit.kind == kUndoDelete) {
      insertBytes(edit.offset, edit.bytes, edit.length);
    } else {
      // Redo will need these bytes. A later undo of the same group finds the copy already there
      // and reuses it.
      if (!edit.bytes) edit.bytes = copyRangeToNewBuffer(edit.offset, edit.length);
      removeBytes(edit.offset, edit.length);
    }
  }
  // Read before the move, which zeroes the slot `group` refers to.
  uint64_t caret = group.caretBefore;
  moveNewestGroup(editor.undoStack, editor.redoStack);
  finishHistoryStep(caret);
}

void performRedo() {
  if (editor.redoStack.count == 0) return;
  UndoGroup& group = editor.redoStack.entries[editor.redoStack.count - 1];
  // Oldest first, the order in which the edits were made; each insertion has its bytes by now,
  // since performUndo filled them in.
  for (uint64_t i = 0; i < group.editCount; ++i) {
    UndoEdit& edit = group.edits[i];
    if (edit.kind == kUndoInsert)
      insertBytes(edit.offset, edit.bytes, edit.length);
    else
      removeBytes(edit.offset, edit.length);
  }
  uint64_t caret = group.caretAfter;
  moveNewestGroup(editor.redoStack, editor.undoStack);
  finishHistoryStep(caret);
}
