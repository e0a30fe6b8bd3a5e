// The find and replace bar, and the document view's find commands.
//
// The bar is a strip of platform controls over the top of the window's
// content view: the find field, and in replace mode the replace field with
// the buttons Replace and Replace All. Its five objects live in
// `editor.findBar`; they are made on the first Find or Find and Replace and
// kept (hidden or shown) for the life of the process. The scroll view is never
// moved for the bar: it covers the top 28 or 56 points of the text area.
//
// The pattern and the replacement are the fields' current texts, read again
// by every command; nothing else stores them. A command with nothing to do
// (no pattern, no match) beeps.
#pragma once

#include <cstdint>

#include "platform/objc_msg.h"

// Makes the bar view and its four controls over the content view, as for
// replace mode, with the replace row hidden; stores them in `editor.findBar`.
void buildFindBar();
// Sizes the bar for one row (find) or two (replace) at the top of the content
// view and shows or hides the replace row. Nothing before buildFindBar.
void layoutFindBar(bool withReplace);
// malloc'd UTF-8 copy of the find field's text, its byte count in *length; null
// when the bar was never built, the copy failed or the text is empty. The
// caller frees it.
uint8_t* findPattern(uint64_t* length);
// malloc'd UTF-8 copy of the replace field's text, its byte count in *length;
// an empty string (length 0) when the bar was never built or the copy failed.
// Never null. The caller frees it.
uint8_t* replacementText(uint64_t* length);
// Selects the next match after the caret (or, backward, the last one before the
// selection), wrapping around the text once; beeps without a pattern or a match.
void findNext(bool backward);

// -[BrimletView findAction:]: shows the bar in find mode and focuses the find field.
void viewFindAction(id self, SEL cmd, id sender);
// -[BrimletView findReplaceAction:]: shows the bar in replace mode and focuses the find field.
void viewFindReplaceAction(id self, SEL cmd, id sender);
// -[BrimletView findNextAction:]: findNext forward (also the find field's action).
void viewFindNextAction(id self, SEL cmd, id sender);
// -[BrimletView findPrevAction:]: findNext backward.
void viewFindPrevAction(id self, SEL cmd, id sender);
// -[BrimletView replaceAction:]: replaces a selection that is a match, then finds the next.
void viewReplaceAction(id self, SEL cmd, id sender);
// -[BrimletView replaceAllAction:]: replaces every match as one undo step.
void viewReplaceAllAction(id self, SEL cmd, id sender);
// -[BrimletView control:textView:doCommandBySelector:], delegate of both fields:
// Escape (cancelOperation:) hides the bar and gives the focus back to the text;
// every other command is left to the field.
BOOL viewControlTextViewDoCommand(id self, SEL cmd, id control, id textView, SEL command);
