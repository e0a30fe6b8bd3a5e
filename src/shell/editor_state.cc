#include "shell/editor_state.h"

#include <cstring>

#include "files/background_load.h"
#include "text/gap_buffer.h"
#include "text/undo.h"

EditorState editor;

void initEditorState() {
  memset(&editor, 0, sizeof editor);
  editor.goalX = -1;
  replaceAllText(nullptr, 0);
}

void releaseEditorState() {
  // A load still running writes into the store; its document goes back first.
  cancelLoad();
  clearUndoHistory();
  releaseText();
}
