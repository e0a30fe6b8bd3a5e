// GNUstep's text view (the field editor of the find and replace fields) as
// a text input client, so that an input method composes there on the spot
// as it does in the document (gnustep_xim.cc). GNUstep has only the old
// two-argument setMarkedText:selectedRange:, which takes the selected range
// for the marked one, and keeps marked text nowhere else. Here, per view:
//   - setMarkedText:selectedRange:replacementRange: puts the composition in
//     the text, underlined, in place of the earlier composition or of the
//     selection, without the text-change notifications of typing (the find
//     field searches as its text changes, not at each composing key);
//   - insertText:replacementRange: takes the composition out and types the
//     committed text through GNUstep's insertText:, as typing does (undo,
//     notifications);
//   - unmarkText keeps the composition as text; hasMarkedText and
//     markedRange answer from here; firstRectForCharacterRange:actualRange:
//     is GNUstep's rectangle of the range in screen coordinates.
// Ranges count UTF-16 units, as everywhere in a GNUstep text view.
#include <map>

#include "platform/gnustep/gnustep_hooks.h"

#if !defined(__APPLE__)

namespace {

// The marked range of each text view that has one (views not retained: an
// entry goes when its composition does; a field editor lives with its window).
std::map<id, NSRange>& marked() {
  static std::map<id, NSRange> all;
  return all;
}

IMP oldInsertText;

bool markedRangeOf(id view, NSRange* range) {
  auto it = marked().find(view);
  if (it == marked().end()) return false;
  *range = it->second;
  return true;
}

id plainString(id text) {
  if (!text) return platformString("");
  return msgs<BOOL>(text, "respondsToSelector:", sel("string")) ? msgs(text, "string") : text;
}

NSUInteger textLength(id view) { return msgs<NSUInteger>(msgs(view, "textStorage"), "length"); }

NSRange clamped(id view, NSRange range) {
  NSUInteger length = textLength(view);
  if (range.location > length) range.location = length;
  if (range.length > length - range.location) range.length = length - range.location;
  return range;
}

// Replaces `range` of the view's text without the notifications of typing.
void replaceQuietly(id view, NSRange range, id string) {
  id storage = msgs(view, "textStorage");
  msgs<void>(storage, "beginEditing");
  msgs<void>(storage, "replaceCharactersInRange:withString:", range, string);
  msgs<void>(storage, "endEditing");
}

void viewSetMarkedText(id self, SEL, id text, NSRange selected, NSRange replacement) {
  id string = plainString(text);
  NSUInteger units = msgs<NSUInteger>(string, "length");
  NSRange range;
  if (!markedRangeOf(self, &range))
    range = replacement.location != NSNotFound ? replacement : msgs<NSRange>(self, "selectedRange");
  range = clamped(self, range);
  replaceQuietly(self, range, string);
  if (units == 0) {
    marked().erase(self);
  } else {
    NSRange now{range.location, units};
    marked()[self] = now;
    msgs<void>(msgs(self, "textStorage"), "addAttribute:value:range:",
               gnustepStringConstant("NSUnderlineStyleAttributeName", "NSUnderline"),
               msgs(cls("NSNumber"), "numberWithInt:", 1), now);
  }
  NSUInteger caret = selected.location <= units ? selected.location : units;
  msgs<void>(self, "setSelectedRange:", NSRange{range.location + caret, 0});
  msgs<void>(self, "setNeedsDisplay:", static_cast<BOOL>(YES));
}

void viewInsertTextReplacementRange(id self, SEL, id text, NSRange replacement) {
  NSRange range;
  if (markedRangeOf(self, &range)) {
    marked().erase(self);
    range = clamped(self, range);
    replaceQuietly(self, range, platformString(""));
    msgs<void>(self, "setSelectedRange:", NSRange{range.location, 0});
  } else if (replacement.location != NSNotFound) {
    msgs<void>(self, "setSelectedRange:", clamped(self, replacement));
  }
  castFunction<void (*)(id, SEL, id)>(oldInsertText)(self, sel("insertText:"), plainString(text));
}

// The old insertText: (GNUstep's input manager, plain keys) types over the
// composition too, rather than beside it.
void viewInsertText(id self, SEL op, id text) {
  NSRange range;
  if (markedRangeOf(self, &range))
    return viewInsertTextReplacementRange(self, op, text, NSRange{NSNotFound, 0});
  castFunction<void (*)(id, SEL, id)>(oldInsertText)(self, op, text);
}

void viewUnmarkText(id self, SEL) {
  NSRange range;
  if (!markedRangeOf(self, &range)) return;
  marked().erase(self);
  msgs<void>(msgs(self, "textStorage"),
             "removeAttribute:range:", gnustepStringConstant("NSUnderlineStyleAttributeName", "NSUnderline"),
             clamped(self, range));
  msgs<void>(self, "setNeedsDisplay:", static_cast<BOOL>(YES));
}

BOOL viewHasMarkedText(id self, SEL) { return marked().count(self) ? YES : NO; }

NSRange viewMarkedRange(id self, SEL) {
  NSRange range;
  return markedRangeOf(self, &range) ? range : NSRange{NSNotFound, 0};
}

CGRect viewFirstRect(id self, SEL, NSRange range, NSRange* actual) {
  range = clamped(self, range);
  if (actual) *actual = range;
  CGRect rect = msgs<CGRect>(self, "firstRectForCharacterRange:", range);
  NSPoint origin = msgs<NSPoint>(self, "textContainerOrigin");
  rect.origin.x += origin.x;
  rect.origin.y += origin.y;
  if (rect.size.width < 1) rect.size.width = 1;
  if (rect.size.height < 1) {
    id font = msgs(self, "font");
    rect.size.height = font ? msgs<CGFloat>(font, "defaultLineHeightForFont") : 14;
  }
  CGRect inWindow = msgs<CGRect>(self, "convertRect:toView:", rect, static_cast<id>(nullptr));
  return msgs<CGRect>(msgs(self, "window"), "convertRectToScreen:", inWindow);
}

}  // namespace

void installGnustepTextViewInputAdditions() {
  Class textView = objc_getClass("NSTextView");
  if (!textView || !class_getInstanceMethod(textView, sel("insertText:"))) return;
  constexpr const char* kRect = "{_NSRect={_NSPoint=dd}{_NSSize=dd}}@:{_NSRange=QQ}^{_NSRange=QQ}";
  oldInsertText = replaceInstanceMethod("NSTextView", "insertText:", toImp(viewInsertText), "v@:@");
  replaceInstanceMethod("NSTextView",
                        "setMarkedText:selectedRange:replacementRange:", toImp(viewSetMarkedText),
                        "v@:@{_NSRange=QQ}{_NSRange=QQ}");
  replaceInstanceMethod("NSTextView", "insertText:replacementRange:", toImp(viewInsertTextReplacementRange),
                        "v@:@{_NSRange=QQ}");
  replaceInstanceMethod("NSTextView", "unmarkText", toImp(viewUnmarkText), "v@:");
  replaceInstanceMethod("NSTextView", "hasMarkedText", toImp(viewHasMarkedText), "c@:");
  replaceInstanceMethod("NSTextView", "markedRange", toImp(viewMarkedRange), "{_NSRange=QQ}@:");
  replaceInstanceMethod("NSTextView", "firstRectForCharacterRange:actualRange:", toImp(viewFirstRect), kRect);
}

#endif
