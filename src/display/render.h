// Drawing the visible rows; the refresh operations that ask for a redraw.
#pragma once

#include <cstdint>

// Drops every cached line and marks the document view as needing display.
void invalidateAll();
// Drops cached lines from `row` on (all of them with word wrap on) and marks the view.
void invalidateFromRow(uint64_t row);
// Scrolls the caret's rectangle into view; nothing without a document view.
void scrollCaretVisible();
