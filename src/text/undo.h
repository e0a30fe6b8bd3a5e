// Undo and redo history: groups of primitive edits on two stacks in `editor`.
//
// A group owns its edit array and every edit's bytes; the stack holding the
// group owns the group. Runs of single-character typing, and runs of
// single-character deletion, merge into one group while `undoCoalescing` is
// set; anything that moves the caret clears it. Every recorded edit first
// empties the redo stack. Allocation failures end the process.
#pragma once

#include <cstdint>

// Records that `length` bytes now at `offset` were just inserted.
void recordInsert(uint64_t offset, uint64_t length);
// Copies [offset, offset + length) out, records its deletion and removes it. Does not move the caret.
void deleteRange(uint64_t offset, uint64_t length);
// Records the deletion of `bytes` at `offset`; takes ownership of the malloc'd block.
void recordDelete(uint64_t offset, uint8_t* bytes, uint64_t length);
// Records, as one group, that the `removedLength` bytes of `removed` (malloc'd; taken
// over) at `offset` were replaced by the `insertedLength` bytes now there. Undo puts caret
// and anchor at `caretBefore`, Redo at `caretAfter`. Never merged with a neighbour.
void recordReplace(uint64_t offset, uint8_t* removed, uint64_t removedLength, uint64_t insertedLength,
                   uint64_t caretBefore, uint64_t caretAfter);
// Discards every group of the redo stack.
void clearRedo();
// Discards both stacks and clears undoCoalescing; the empty history's position is the saved one.
void clearUndoHistory();
// Notes that the text now is the one saved (or loaded): Undo and Redo clear the
// modified flag when they return to this position and set it when they leave it.
void markSavedUndoPosition();
// True when exactly one byte of the range lies outside 0x80-0xBF.
bool isSingleCharacter(const uint8_t* bytes, uint64_t length);

// Takes back the newest group and puts caret and anchor at its caretBefore; nothing when
// there is none (action of Undo). The document is modified unless this is the saved
// position (markSavedUndoPosition); repaints everything.
void performUndo();
// Replays the most recently undone group and puts caret and anchor at its caretAfter;
// nothing when there is none (action of Redo). Modified as for Undo; repaints everything.
void performRedo();
