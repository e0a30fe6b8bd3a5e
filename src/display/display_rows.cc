#include "display/display_rows.h"

#include "shell/editor_state.h"

void updateDocumentSize() {
  if (!editor.documentView) return;
  // Sizing needs the font metrics and rows, which the window brings.
}
