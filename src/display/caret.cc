#include "display/caret.h"

#include "shell/editor_state.h"

void updateCaret() {
  if (!editor.documentView) return;
  // The caret layer is made once the document view has its layer.
}
