/*
 * Turns a font name and size into the current font and into the metrics and attributes that the
 * layout code reads from `editor`. Fonts come from the saved defaults at start-up, from the font
 * panel, or from another process's notification, and all of them end in setFont. The last two go
 * through applyFont, which also redoes the layout. A panel choice is saved and announced, while a
 * received one is only applied, so it is not sent on again.
 */
#include "display/font.h"

#include <cmath>

#include "display/caret.h"
#include "display/display_rows.h"
#include "display/gutter.h"
#include "display/line_layout.h"
#include "display/render.h"
#include "platform/frameworks/core_foundation.h"
#include "platform/frameworks/core_text.h"
#include "shell/bridging.h"
#include "shell/editor_state.h"

namespace {

constexpr const char* kFontNameKey = "BrimletFontName";
constexpr const char* kFontSizeKey = "BrimletFontSize";

// Relies on toll-free bridging: a CTFontRef or CFStringRef is also a valid NSFont or NSString. No
// reference is taken.
id asObject(CFTypeRef ref) { return reinterpret_cast<id>(const_cast<void*>(ref)); }

// The attributes every line is laid out with: the font, and the colour of the context.
CFDictionaryRef makeTextAttributes(CTFontRef font) {
  const void* keys[2] = {kCTFontAttributeName, kCTForegroundColorFromContextAttributeName};
  const void* values[2] = {font, kCFBooleanTrue};
  // The type callbacks make the dictionary retain the font, so the attributes keep it alive on
  // their own.
  return CFDictionaryCreate(nullptr, keys, values, 2, &kCFTypeDictionaryKeyCallBacks,
                            &kCFTypeDictionaryValueCallBacks);
}

double advanceOfM(CTFontRef font) {
  UniChar character = 'M';
  CGGlyph glyph = 0;
  CTFontGetGlyphsForCharacters(font, &character, &glyph, 1);
  CGSize advance = {0, 0};
  CTFontGetAdvancesForGlyphs(font, kCTFontOrientationHorizontal, &glyph, &advance, 1);
  return advance.width;
}

}  // namespace

const char* fontChangedNotificationName() { return "org.brimlet.Brimlet.fontChanged"; }

CTFontRef makeFont(id name, double size) {
  // `!(size > 0)` rejects NaN as well as zero and negative sizes, which `size <= 0` would let
  // through.
  if (!name || !(size > 0) || !std::isfinite(size)) return nullptr;
  return CTFontCreateWithName(reinterpret_cast<CFStringRef>(name), size, nullptr);
}

void loadSavedFont() {
  id defaults = msgs(cls("NSUserDefaults"), "standardUserDefaults");
  id name = msgs(defaults, "stringForKey:", makeString(kFontNameKey));
  // A missing key reads as 0, which makeFont refuses, so a first launch falls through to Menlo.
  double size = msgs<double>(defaults, "doubleForKey:", makeString(kFontSizeKey));
  CTFontRef font = makeFont(name, size);
  if (!font) font = CTFontCreateWithName(reinterpret_cast<CFStringRef>(makeString("Menlo")), 12.0, nullptr);
  setFont(font);
  if (font) CFRelease(font);
}

void setFont(CTFontRef font) {
  if (!font) return;
  // Retained before the old font is released, since both may be the same object.
  CFRetain(font);
  if (editor.currentFont) CFRelease(editor.currentFont);
  editor.currentFont = font;
  if (editor.textAttributes) CFRelease(editor.textAttributes);
  // The gutter compares this pointer with the one it holds to notice a font change, so each font
  // needs a new dictionary.
  editor.textAttributes = makeTextAttributes(font);
  double ascent = CTFontGetAscent(font);
  double descent = CTFontGetDescent(font);
  double leading = CTFontGetLeading(font);
  // The sum is rounded, not each part: ascent 11.1, descent 2.8 and leading 0 give a height of 14
  // and a baseline of 12.
  editor.lineHeight = std::ceil(ascent + descent + leading);
  editor.baselineOffset = std::ceil(ascent);
  editor.advanceWidth = advanceOfM(font);
}

void applyFont(CTFontRef font) {
  // Comes first because the gutter, wrapping and caret all measure with the new metrics.
  setFont(font);
  dropCachedRowsFrom(0);
  fitGutterWidth();  // for the new digits' width, before the text takes the rest
  if (editor.wordWrap) {
    rewrapToClipWidth();
  } else {
    updateDocumentSize();
    invalidateAll();
  }
  // Last, once the rows have their new places.
  updateCaret();
}

void viewChangeFont(id /*self*/, SEL /*cmd*/, id sender) {
  id converted = msgs(sender, "convertFont:", asObject(editor.currentFont));
  if (!converted) return;
  applyFont(reinterpret_cast<CTFontRef>(converted));

  // Copied, so owned here and released at the end, after the defaults and the notification have
  // used it.
  CFStringRef name = CTFontCopyPostScriptName(editor.currentFont);
  double size = CTFontGetSize(editor.currentFont);

  id defaults = msgs(cls("NSUserDefaults"), "standardUserDefaults");
  msgs<void>(defaults, "setObject:forKey:", asObject(name), makeString(kFontNameKey));
  msgs<void>(defaults, "setDouble:forKey:", size, makeString(kFontSizeKey));

  id info = msgs(cls("NSMutableDictionary"), "dictionary");
  msgs<void>(info, "setObject:forKey:", asObject(name), makeString("name"));
  msgs<void>(info, "setObject:forKey:", msgs(cls("NSNumber"), "numberWithDouble:", size), makeString("size"));
  id center = msgs(cls("NSDistributedNotificationCenter"), "defaultCenter");
  msgs<void>(center, "postNotificationName:object:userInfo:", makeString(fontChangedNotificationName()),
             static_cast<id>(nullptr), info);

  if (name) CFRelease(name);
}

void viewFontRemoteChanged(id /*self*/, SEL /*cmd*/, id notification) {
  id info = msgs(notification, "userInfo");
  if (!info) return;
  id name = msgs(info, "objectForKey:", makeString("name"));
  id sizeObject = msgs(info, "objectForKey:", makeString("size"));
  // Another process sent this: take only a string for the name and a number for the size.
  if (name && !msgs<BOOL>(name, "isKindOfClass:", cls("NSString"))) name = nullptr;
  // A size of the wrong type becomes 0 below, so makeFont returns null and the current font stays.
  if (sizeObject && !msgs<BOOL>(sizeObject, "isKindOfClass:", cls("NSNumber"))) sizeObject = nullptr;
  double size = sizeObject ? msgs<double>(sizeObject, "doubleValue") : 0.0;
  CTFontRef font = makeFont(name, size);
  if (!font) return;
  applyFont(font);
  // setFont took its own reference, so the one from makeFont is given up here.
  CFRelease(font);
}

void delegateShowFonts(id /*self*/, SEL /*cmd*/, id /*sender*/) {
  id manager = msgs(cls("NSFontManager"), "sharedFontManager");
  if (editor.currentFont)
    msgs<void>(manager, "setSelectedFont:isMultiple:", asObject(editor.currentFont), static_cast<BOOL>(NO));
  msgs<void>(manager, "orderFrontFontPanel:", static_cast<id>(nullptr));
}
