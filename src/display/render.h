// Drawing the visible rows into the content layer, and the refresh
// operations that ask for a redraw.
//
// The document view is flipped and layer-backed; each frame paints only the
// part of the visible rectangle that holds text, at the window's backing
// scale, into the one frame bitmap `editor.frame`, and hands its image to
// `editor.contentLayer`, which lies over exactly that part. The bitmap keeps
// what it shows between frames, so a frame repaints only the rows damaged
// since the last one (by the invalidate operations below, or a change of the
// selection or the marked range) and the rows a scroll brought into view; the
// pixels that stay are moved. A change of width, scale, colours or a jump
// past the kept rows repaints it all. Damage marks only the rows' bands of
// the view as needing display, so only they reach the window. The bitmap's
// memory is replaced only when the visible pixel size grows or its width
// changes. After a frame, only the cached lines within 256 rows of the
// visible ones are kept.
#pragma once

#include <cstdint>

#include "platform/objc_msg.h"

// Drops every cached line and marks the document view as needing display.
void invalidateAll();
// Drops cached lines from `row` on (all of them with word wrap on) and marks the
// view from there; during an edit the rows have not caught up with, only drops
// them (word wrap off): updateDocumentSize then repaints what the edit changed.
void invalidateFromRow(uint64_t row);
// Drops the cached lines of rows [first, end) (end UINT64_MAX: to the last row) and
// marks them for repainting.
void invalidateRows(uint64_t first, uint64_t end);
// Marks the rows whose selection part changed since the view was last marked for it.
void invalidateSelection();
// The row whose band holds the view's y (points from its top); 0 above the text, unbounded below.
uint64_t rowAtY(double y);
// Scrolls the caret's rectangle into view; nothing without a document view.
void scrollCaretVisible();

// -[BrimletView updateLayer]: draws one frame. With --bench, ends the process with
// status 0 right after it.
void viewUpdateLayer(id self, SEL cmd);
// -[BrimletView boundsDidChange:]: the clip view scrolled or changed size.
void viewBoundsDidChange(id self, SEL cmd, id notification);
// -[BrimletView viewDidChangeEffectiveAppearance]: redraws in the new colours.
void viewDidChangeEffectiveAppearanceImpl(id self, SEL cmd);
