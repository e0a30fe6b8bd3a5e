#include "search/find_bar.h"

#include <cstdlib>

#include "display/caret.h"
#include "display/display_rows.h"
#include "display/render.h"
#include "platform/gnustep/beep.h"
#include "search/find.h"
#include "shell/bridging.h"
#include "shell/editor_state.h"
#include "shell/interface_language.h"
#include "shell/title_status.h"
#include "text/gap_buffer.h"
#include "text/selection.h"

namespace {

// Autoresizing masks of the bar's objects.
constexpr NSUInteger kWidthAndBottomMargin = 10;  // flexible width, flexible bottom margin
constexpr NSUInteger kWidthAndTopMargin = 34;     // flexible width, flexible top margin
constexpr NSUInteger kLeftAndTopMargin = 33;      // flexible left margin, flexible top margin
constexpr NSUInteger kPushButtonBezel = 1;

constexpr double kTwoRowHeight = 56;
constexpr double kOneRowHeight = 28;

CGSize contentSize() {
  id content = msg<id>(editor.window, sel("contentView"));
  return msg<CGRect>(content, sel("bounds")).size;
}

// The frames of the replace row for a content view `w` wide, in the bar's own
// (two-row) coordinates.
CGRect replaceFieldFrame(double w) { return makeRect(8, 3, w - 208, 22); }
CGRect replaceButtonFrame(double w) { return makeRect(w - 192, 1, 92, 24); }
CGRect replaceAllButtonFrame(double w) { return makeRect(w - 96, 1, 88, 24); }

id makeField(CGRect frame, NSUInteger mask, const char* placeholder, const char* action) {
  id field = msg<id>(msg<id>(cls("NSTextField"), sel("alloc")), sel("initWithFrame:"), frame);
  msg<void>(field, sel("setAutoresizingMask:"), mask);
  msg<void>(field, sel("setPlaceholderString:"), makeString(placeholder));
  msg<void>(field, sel("setTarget:"), editor.documentView);
  msg<void>(field, sel("setAction:"), sel(action));
  msg<void>(field, sel("setDelegate:"), editor.documentView);
  return field;
}

id makeButton(CGRect frame, const char* title, const char* action) {
  id button = msg<id>(msg<id>(cls("NSButton"), sel("alloc")), sel("initWithFrame:"), frame);
  msg<void>(button, sel("setAutoresizingMask:"), kLeftAndTopMargin);
  msg<void>(button, sel("setBezelStyle:"), kPushButtonBezel);
  msg<void>(button, sel("setTitle:"), makeString(title));
  msg<void>(button, sel("setTarget:"), editor.documentView);
  msg<void>(button, sel("setAction:"), sel(action));
  return button;
}

void setHidden(id view, bool hidden) { msg<void>(view, sel("setHidden:"), static_cast<BOOL>(hidden)); }

uint8_t* copyFieldText(id field, uint64_t* length) {
  size_t bytes = 0;
  char* text = copyUtf8(msg<id>(field, sel("stringValue")), &bytes);
  if (!text) return nullptr;
  *length = bytes;
  return reinterpret_cast<uint8_t*>(text);
}

// The selection, as [start, start + length).
uint64_t selectionStart() { return editor.caret < editor.anchor ? editor.caret : editor.anchor; }
uint64_t selectionLength() {
  return editor.caret < editor.anchor ? editor.anchor - editor.caret : editor.caret - editor.anchor;
}

void showBar(bool withReplace) {
  if (!editor.findBar.barView) buildFindBar();
  layoutFindBar(withReplace);
  setHidden(editor.findBar.barView, false);
  msg<BOOL>(editor.window, sel("makeFirstResponder:"), editor.findBar.findField);
  msg<void>(editor.findBar.findField, sel("selectText:"), static_cast<id>(nullptr));
}

}  // namespace

void buildFindBar() {
  if (editor.findBar.barView || !editor.window) return;
  CGSize size = contentSize();
  double w = size.width, h = size.height;
  FindBar& bar = editor.findBar;

  bar.barView = msg<id>(msg<id>(cls("NSView"), sel("alloc")), sel("initWithFrame:"),
                        makeRect(0, h - kTwoRowHeight, w, kTwoRowHeight));
  msg<void>(bar.barView, sel("setAutoresizingMask:"), kWidthAndBottomMargin);
  msg<void>(bar.barView, sel("setWantsLayer:"), static_cast<BOOL>(YES));

  bar.findField =
      makeField(makeRect(8, 31, w - 16, 22), kWidthAndBottomMargin, pick("Bul", "Find"), "findNextAction:");
  bar.replaceField =
      makeField(replaceFieldFrame(w), kWidthAndTopMargin, pick("Değiştir", "Replace"), "replaceAction:");
  setHidden(bar.replaceField, true);
  bar.replaceButton = makeButton(replaceButtonFrame(w), pick("Değiştir", "Replace"), "replaceAction:");
  setHidden(bar.replaceButton, true);
  bar.replaceAllButton =
      makeButton(replaceAllButtonFrame(w), pick("Tümünü Değiştir", "Replace All"), "replaceAllAction:");
  setHidden(bar.replaceAllButton, true);

  msg<void>(bar.barView, sel("addSubview:"), bar.findField);
  msg<void>(bar.barView, sel("addSubview:"), bar.replaceField);
  msg<void>(bar.barView, sel("addSubview:"), bar.replaceButton);
  msg<void>(bar.barView, sel("addSubview:"), bar.replaceAllButton);
  msg<void>(msg<id>(editor.window, sel("contentView")), sel("addSubview:"), bar.barView);
}

void layoutFindBar(bool withReplace) {
  FindBar& bar = editor.findBar;
  if (!bar.barView) return;
  CGSize size = contentSize();
  double w = size.width, h = size.height;
  double height = withReplace ? kTwoRowHeight : kOneRowHeight;
  msg<void>(bar.barView, sel("setFrame:"), makeRect(0, h - height, w, height));
  msg<void>(bar.findField, sel("setFrame:"), makeRect(8, withReplace ? 31 : 3, w - 16, 22));
  if (withReplace) {
    msg<void>(bar.replaceField, sel("setFrame:"), replaceFieldFrame(w));
    msg<void>(bar.replaceButton, sel("setFrame:"), replaceButtonFrame(w));
    msg<void>(bar.replaceAllButton, sel("setFrame:"), replaceAllButtonFrame(w));
  }
  setHidden(bar.replaceField, !withReplace);
  setHidden(bar.replaceButton, !withReplace);
  setHidden(bar.replaceAllButton, !withReplace);
}

uint8_t* findPattern(uint64_t* length) {
  if (!editor.findBar.findField) return nullptr;
  uint64_t bytes = 0;
  uint8_t* pattern = copyFieldText(editor.findBar.findField, &bytes);
  if (!pattern) return nullptr;
  if (bytes == 0) {
    free(pattern);
    return nullptr;
  }
  *length = bytes;
  return pattern;
}

uint8_t* replacementText(uint64_t* length) {
  uint8_t* text = editor.findBar.replaceField ? copyFieldText(editor.findBar.replaceField, length) : nullptr;
  if (text) return text;
  *length = 0;
  return static_cast<uint8_t*>(calloc(1, 1));
}

void findNext(bool backward) {
  uint64_t length = 0;
  uint8_t* pattern = findPattern(&length);
  if (!pattern) {
    platformBeep();
    return;
  }
  uint64_t match;
  if (!backward) {
    match = findForward(pattern, length, editor.caret);
    if (match == kNoMatch) match = findForward(pattern, length, 0);
  } else {
    match = findBackward(pattern, length, selectionStart());
    if (match == kNoMatch) match = findBackward(pattern, length, textLength());
  }
  free(pattern);
  if (match == kNoMatch) {
    platformBeep();
    return;
  }
  editor.anchor = match;
  setCaret(match + length, true);
  invalidateAll();
}

void viewFindAction(id, SEL, id) { showBar(false); }
void viewFindReplaceAction(id, SEL, id) { showBar(true); }
void viewFindNextAction(id, SEL, id) { findNext(false); }
void viewFindPrevAction(id, SEL, id) { findNext(true); }

void viewReplaceAction(id, SEL, id) {
  uint64_t length = 0;
  uint8_t* pattern = findPattern(&length);
  if (!pattern) {
    platformBeep();
    return;
  }
  if (selectionLength() == length && rangeMatches(selectionStart(), pattern, length)) {
    uint64_t replacementLength = 0;
    uint8_t* replacement = replacementText(&replacementLength);
    editor.undoCoalescing = false;
    if (replacementLength > 0)
      insertAtCaret(replacement, replacementLength);
    else
      deleteSelection();
    editor.undoCoalescing = false;
    free(replacement);
  }
  free(pattern);
  findNext(false);
}

void viewReplaceAllAction(id, SEL, id) {
  uint64_t length = 0;
  uint8_t* pattern = findPattern(&length);
  if (!pattern) {
    platformBeep();
    return;
  }
  uint64_t replacementLength = 0;
  uint8_t* replacement = replacementText(&replacementLength);
  bool replaced = replaceAllMatches(pattern, length, replacement, replacementLength);
  free(pattern);
  free(replacement);
  if (!replaced) {
    platformBeep();
    return;
  }
  editor.blinkPhase = 1;
  markModified();
  invalidateAll();
  updateDocumentSize();
  scrollCaretVisible();
  updateCaret();
  updateStatusBar();
}

BOOL viewControlTextViewDoCommand(id self, SEL, id, id, SEL command) {
  if (!command || !sel_isEqual(command, sel("cancelOperation:"))) return NO;
  if (editor.findBar.barView) setHidden(editor.findBar.barView, true);
  msg<BOOL>(editor.window, sel("makeFirstResponder:"), self);
  return YES;
}
