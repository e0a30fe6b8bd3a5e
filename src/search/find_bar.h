// The find and replace bar, and the document view's find commands.
//
// The bar is a strip of platform controls at the top of the window's content
// view: the find field with the count of matches and a close button, the
// toggles Match case, Whole word and Regular expression, and in replace mode
// the replace field with the buttons Replace and Replace All. Its objects live
// in `editor.findBar`; they are made on the first Find or Find and Replace and
// kept (hidden or shown) for the life of the process. While it is shown the
// scroll view ends below it (56 or 84 points), so no match is ever under it.
//
// The pattern, the replacement and the options are the controls' current
// states, read again by every command; nothing else stores them. A command with nothing to do
// (no pattern, no match) beeps.
#pragma once

#include <cstdint>
#include <string>

#include "platform/objc_msg.h"
#include "search/find_options.h"

// The narrowest content view that shows every control of the bar whole.
inline constexpr double kFindBarMinimumWidth = 480;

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
// -[BrimletView closeFindBarAction:], the bar's close button: as Escape.
void viewCloseFindBarAction(id self, SEL cmd, id sender);
// -[BrimletView findOptionsChanged:], the three toggles: searches again from the selection.
void viewFindOptionsChanged(id self, SEL cmd, id sender);
// -[BrimletView controlTextDidChange:]: each change of the find field's text selects the
// first match from the selection's start (wrapping) and counts the matches again.
void viewControlTextDidChange(id self, SEL cmd, id notification);
// -[BrimletView findCountSlice:]: counts one slice of the text, then asks for the next.
void viewFindCountSlice(id self, SEL cmd, id sender);
// The bar's pattern, replacement and options as they stand (for a command that runs later).
struct FindBarState {
  bool built = false;  // the bar exists (before that there is no pattern)
  std::string pattern;
  std::string replacement;
  FindOptions options{};
};
FindBarState captureFindBar();
// Until called again with null, the find commands take the pattern, replacement and
// options from `state` (owned by the caller) instead of the controls.
void pinFindBar(const FindBarState* state);

// The options Match case, Whole word and Regular expression as the toggles stand
// (all off before the bar is built), with the interface language's folding.
struct FindOptions currentFindOptions();
// Selects the first match of the field's pattern from the selection's start and
// recounts; a bad pattern's reason goes to the count label.
void searchAsTyped();
// Hides the bar, gives the text its height back and the focus to the text.
void closeFindBar();
// Puts the scroll view below the bar while the bar is shown (and over the whole
// text area when it is not), so the bar never covers a row of text.
void fitTextAreaToFindBar();
