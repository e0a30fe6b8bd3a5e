// Laid-out lines of display rows, and the conversions between byte offsets
// in a row and positions along it.
//
// `editor.lineCache` has one slot per display row: empty, or one laid-out
// line the cache owns (one reference). The slot count is 0 until the first
// layout, then 256, doubling as rows beyond it are laid out; slots are never
// removed, only emptied; every filled slot lies in [filledStart, filledEnd). A cached line matches its row's
// bytes and the attributes as they were when it was made, so every change of the text, the rows, the wrap or
// the font empties the slots it affects. Widths and x positions are points measured from the left edge of the
// row's text (x 0); the view adds its 4-point inset. Offsets are bytes.
//
// Rows of more than 4096 bytes are drawn and measured in pieces of at most
// 2048 bytes instead (`editor.longRows`, up to 128 such rows by recent use):
// each piece keeps its width in points (a double, so no width of a row wraps
// around) and holds a laid-out line only while it is drawn or asked about.
// Dropping a row's slot marks its pieces for a check against the text on the
// next use, which keeps every piece whose bytes are unchanged. layoutRow still
// lays such a row out whole for whoever asks; drawing and measuring never do.
#pragma once

#include <cstdint>

#include "platform/frameworks/core_types.h"
#include "shell/editor_state.h"

// The laid-out line of `row` (< rowCount()), from the cache or made now; owned by the
// cache until its slot is emptied. Ends the process when memory runs out.
CTLineRef layoutRow(uint64_t row);
// layoutRow(row), or null without a document view or with `row` not below rowCount().
CTLineRef layoutRowIfValid(uint64_t row);
// Width in points of the `count` text bytes from `start`; 0 for no bytes.
double prefixWidth(uint64_t start, uint64_t count);
// Bytes from the start of `row` to the caret position nearest `x` points; 0 to rowLength(row).
uint64_t offsetForX(uint64_t row, double x);
// Text offset nearest the document-view point (x, y), clamped to the first and last rows.
uint64_t offsetForPoint(double x, double y);

// The x ranges (points from the row's left edge, pairs left to right, at most
// `capacity`) that the row's bytes [from, to) (from its start) cover as drawn:
// several where the bytes fall in runs of both directions. A long row reports
// the pieces that reach into [left, right] only. Returns the number of pairs.
uint64_t rowXRanges(uint64_t row, uint64_t from, uint64_t to, double left, double right, double* ranges,
                    uint64_t capacity);

// Draws the text of `row` with its baseline at y = `baseline` in the context's
// (view) coordinates, starting at the 4-point inset; a long row draws only the
// pieces that reach into the view's x range [left, right].
void drawRowText(CGContextRef context, uint64_t row, double baseline, double left, double right);

// Moves the long rows' pieces through `change`, a change of the text the rows
// now catch up with (display_rows takes every change through here), so that
// only the pieces it touched are cut and measured again.
void followTextChange(const TextChange& change);

// Empties the cache slot of `row` (releasing its line); nothing past the slot count.
void dropCachedRow(uint64_t row);
// Empties every slot from `row` to the last one.
void dropCachedRowsFrom(uint64_t row);
// Empties every slot below `row`.
void dropCachedRowsBelow(uint64_t row);
