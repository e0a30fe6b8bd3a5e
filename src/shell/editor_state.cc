/*
 * Holds the one editor record, clears it for a fresh start and frees its text and undo memory.
 */
#include "shell/editor_state.h"

#include <cstring>

#include "text/gap_buffer.h"
#include "text/undo.h"

EditorState editor;

void initEditorState() {
  memset(&editor, 0, sizeof editor);
  editor.goalX = -1;
  replaceAllText(nullptr, 0);
}

void releaseEditorState() {
  clearUndoHistory();
  releaseText();
}
