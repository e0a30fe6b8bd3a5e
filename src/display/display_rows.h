// Display rows and the document view's size.
//
// A display row is a line of the text (without its newline) when word wrap is
// off, and a wrapped piece of one when it is on. With word wrap on,
// `editor.wrap` (display/wrap_table) holds the byte offset at which each row
// starts: ascending, the first 0, every line's start followed by its breaks,
// each on a UTF-8 character boundary. It follows the text edit by edit: an
// edit re-wraps the rows from the one before it until the row starts fall
// back in step with the old ones, and shifts the rest. A new width, font or
// text re-wraps the visible lines at once and the others in slices on the
// main run loop; until then the lines in `editor.wrapPending` keep the rows
// they had (one per line when word wrap was just turned on), and a line too
// long to wrap before the first frame has the rows that fill the view while
// its rest is one row (`wrapPending.rest`) until the slices reach it. Lines
// longer than 64 KB are laid out for wrapping a chunk at a time. Once nothing is
// pending the rows are exactly those a full re-wrap gives. With word wrap off
// the table is freed (count and capacity 0). Row numbers and offsets are
// unsigned 64-bit; widths are points.
#pragma once

#include <cstdint>

#include "platform/objc_msg.h"

// Number of display rows; at least 1.
uint64_t rowCount();
// Byte offset where `row` starts; textLength() for a row past the wrap table
// (word wrap on). With word wrap off `row` must be below lineCount.
uint64_t rowStart(uint64_t row);
// Bytes in `row`, never counting the newline that ends its line.
uint64_t rowLength(uint64_t row);
// The row that holds `offset`; an offset where a wrapped row starts belongs to that row.
uint64_t rowOfOffset(uint64_t offset);

// Rebuilds the whole wrap table for a view `width` points wide at once (every line
// typeset again); with word wrap off frees the table. Ends the process when memory runs out.
void rewrap(double width);
// Brings the rows up to the text's changes (word wrap on) and gives the document
// view its size; nothing without a view.
void updateDocumentSize();
// Takes the clip view's width as the wrap width, sizes the view and redraws everything.
void rewrapToClipWidth();
// True while some lines still wait for their rows at the wrap width.
bool wrapIsPending();
// Wraps every waiting line now (the slices' work at once), then sizes the view.
void finishPendingWrap();

// -[BrimletDelegate wordWrapAction:]: turns word wrap on or off; `sender` is the menu item.
void delegateWordWrap(id self, SEL cmd, id sender);
// -[BrimletDelegate windowDidResize:]: re-wraps or re-sizes for the window's new size.
void delegateWindowDidResize(id self, SEL cmd, id notification);
// -[BrimletView wrapSlice:]: wraps waiting lines for a few milliseconds, then asks for
// the next slice while any remain.
void viewWrapSlice(id self, SEL cmd, id argument);
