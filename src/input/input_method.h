// The document view as a text input client: the methods an input method
// calls to compose text (marked text) inside the text store and to commit it.
//
// Marked text lives in the text store itself, at [editor.markedStart,
// markedStart + markedLength), valid UTF-8 on character boundaries; while
// markedLength is 0 there is none. Every range exchanged with the input
// system is in bytes of the UTF-8 text, except the selected range handed to
// setMarkedText:, which counts UTF-16 units of the marked string.
//
// The undo history only ever holds committed text: the marked bytes are
// never recorded, text removed when a composition starts over a selection is
// recorded as a deletion, a commit is recorded as an insertion of its own
// step, and unmarkText's kept bytes are recorded as an insertion. Anything
// that replays the history or replaces the text calls endComposition first,
// so no record ever refers to marked bytes.
#pragma once

#include <cstdint>

#include "platform/objc_msg.h"

// Clamps the range (location, length) to the text and to character
// boundaries: 0 <= *start <= *end <= textLength(); an overflowing or too long
// end is cut at the text's end.
void clampRange(uint64_t location, uint64_t length, uint64_t* start, uint64_t* end);

// Throws any composition away: the marked bytes leave the text unrecorded,
// the caret goes where they began, the document's modified flag stays as it
// was, and the view's input context is told to discard its composition.
// Nothing when there is no marked text. Undo, Redo, Cut, Paste, Save, loading
// and a click call it first.
void endComposition();

// -[BrimletView insertText:replacementRange:]: commits `text` in place of the marked text, or of
// the replacement range, or of the selection, as one undoable step.
void viewInsertTextReplacementRange(id self, SEL cmd, id text, NSRange replacement);
// -[BrimletView setMarkedText:selectedRange:replacementRange:]: shows `text` as the marked text;
// `selected` (UTF-16 units of `text`) places the caret inside it.
void viewSetMarkedText(id self, SEL cmd, id text, NSRange selected, NSRange replacement);
// -[BrimletView unmarkText]: keeps the marked bytes as committed text (recorded, modified).
void viewUnmarkText(id self, SEL cmd);
// -[BrimletView hasMarkedText]: YES while markedLength > 0.
BOOL viewHasMarkedText(id self, SEL cmd);
// -[BrimletView markedRange]: (markedStart, markedLength), or (NSNotFound, 0) without marked text.
NSRange viewMarkedRange(id self, SEL cmd);
// -[BrimletView selectedRange]: the selection in bytes.
NSRange viewSelectedRange(id self, SEL cmd);
// -[BrimletView attributedSubstringForProposedRange:actualRange:]: the clamped range's text
// (autoreleased, no attributes); the clamped range goes to *actual when it is not null.
id viewAttributedSubstring(id self, SEL cmd, NSRange range, NSRange* actual);
// -[BrimletView validAttributesForMarkedText]: an empty array (autoreleased).
id viewValidAttributesForMarkedText(id self, SEL cmd);
// -[BrimletView firstRectForCharacterRange:actualRange:]: screen rectangle of the range's part in
// its first display row (at least 1 point wide); that part goes to *actual when not null.
CGRect viewFirstRectForCharacterRange(id self, SEL cmd, NSRange range, NSRange* actual);
// -[BrimletView characterIndexForPoint:]: byte offset nearest a point in screen coordinates.
NSUInteger viewCharacterIndexForPoint(id self, SEL cmd, CGPoint point);
