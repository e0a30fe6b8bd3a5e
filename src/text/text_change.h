// The span of the text changed since the display rows last caught up with
// it, kept in `editor.textChange` by the text store's edits so that the rows
// can re-wrap and redraw only that span. One record covers any number of
// edits: its span grows to hold each of them. Offsets are bytes. The same
// span is kept in `editor.unjournaled` for the recovery journal, which takes
// it on its own schedule; an edit of an unmodified document starts it afresh.
#pragma once

#include "shell/editor_state.h"

// Notes that the bytes [offset, offset + removed) became `inserted` bytes;
// called after the edit, when textLength() already counts them.
void noteTextChange(uint64_t offset, uint64_t removed, uint64_t inserted);
// Notes that the whole text was replaced.
void noteTextReplaced();
// The change noted since the last call, then clears it (`any` false when there was none).
TextChange takeTextChange();
