// Display rows (lines, or wrapped pieces of them) and the document view's size.
#pragma once

// Re-wraps when word wrap is on and gives the document view its size; nothing without a view.
void updateDocumentSize();
