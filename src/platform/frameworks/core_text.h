// Fonts and laid-out lines, built on Pango, PangoCairo and fontconfig.
//
// A CTFont is an NSFont (so the font manager can convert it); a CTLine and a
// CTTypesetter are runtime objects of this layer holding a Pango layout of one
// paragraph, released with CFRelease. Every index is in UTF-16 units of the
// attributed string the object was made from; every length is in points, and
// text is laid out with 1 point = 1 user unit of the drawing context (a font of
// size 12 has an em of 12 units, whatever the context's resolution).
// Shaping, font fallback for characters the font lacks, bidirectional order,
// clusters and line-break opportunities all come from Pango. A line's layout
// is the attributed string's text with the font and colour attributes of its
// first character (the program lays out uniformly attributed strings only).
#pragma once

#include "platform/frameworks/core_foundation.h"
#include "platform/frameworks/core_graphics.h"

#if !defined(__APPLE__)
// Attribute keys; valid after installCoreText().
extern CFStringRef kCTFontAttributeName;
extern CFStringRef kCTForegroundColorFromContextAttributeName;
extern CFStringRef kCTForegroundColorAttributeName;

// Builds the line and typesetter classes and the attribute keys; called once by
// installPlatformLayer().
void installCoreText();

// New font (+1) for a PostScript or family name at `size` points (0 means 12).
// A name no installed font has gives the closest font fontconfig finds; the
// monospace names of other systems ("Menlo", "Monaco", "SF Mono") give the
// system's monospace font. `matrix` is ignored (no font is transformed here).
// Null only when no font at all can be made.
CTFontRef CTFontCreateWithName(CFStringRef name, CGFloat size, const CGAffineTransform* matrix);
// Typographic ascent of `font`, in points, positive.
CGFloat CTFontGetAscent(CTFontRef font);
// Typographic descent of `font`, in points, positive.
CGFloat CTFontGetDescent(CTFontRef font);
// Line gap of `font`, in points (0 or more).
CGFloat CTFontGetLeading(CTFontRef font);
// Point size of `font`.
CGFloat CTFontGetSize(CTFontRef font);
// PostScript name of `font` (+1, the caller releases).
CFStringRef CTFontCopyPostScriptName(CTFontRef font);
// Maps `count` UTF-16 units to glyphs of `font` itself (no fallback): a surrogate
// pair gives its glyph at the first unit and 0 at the second; a character the
// font lacks gives 0. True when every character has a glyph.
bool CTFontGetGlyphsForCharacters(CTFontRef font, const UniChar* characters, CGGlyph* glyphs, CFIndex count);
// Nominal advances of `count` glyphs of `font` (points; `advances` may be null),
// horizontal orientation only. Returns their sum.
double CTFontGetAdvancesForGlyphs(CTFontRef font, CTFontOrientation orientation, const CGGlyph* glyphs,
                                  CGSize* advances, CFIndex count);

// New line (+1) laid out from `string` on one row, never wrapped; null for a
// null string. A tab advances to the next multiple of 28 points from the
// line's start (a text view's default tab stops); other control characters
// (U+0000 to U+001F, U+007F) are invisible and of no width. The text ends at
// its first U+0000, if any (the program's text never holds one). The first measurement of a
// line builds per-character geometry (about 12 bytes a character, kept with
// the line); after that every measurement is a binary search.
CTLineRef CTLineCreateWithAttributedString(CFAttributedStringRef string);
// Caret x offset (points, from the line's origin) of UTF-16 index `charIndex`
// (clamped to 0..length); the secondary (weak) caret of mixed-direction text
// goes to *secondaryOffset when it is not null.
CGFloat CTLineGetOffsetForStringIndex(CTLineRef line, CFIndex charIndex, CGFloat* secondaryOffset);
// UTF-16 index of the caret position nearest to `position.x` (y is ignored):
// never inside a cluster or surrogate pair; 0 left of the text, the string's
// length right of it.
CFIndex CTLineGetStringIndexForPosition(CTLineRef line, CGPoint position);
// Typographic width of the line (points, trailing white space included); the
// ascent, descent (both positive) and leading of the line's font go through
// the non-null pointers.
double CTLineGetTypographicBounds(CTLineRef line, CGFloat* ascent, CGFloat* descent, CGFloat* leading);
// Draws the line's glyphs in the context's fill colour (or the string's
// foreground colour when it has one and no context-colour attribute), its
// origin at the text position, transformed by the text matrix; then moves the
// text position along by the line's width.
void CTLineDraw(CTLineRef line, CGContextRef context);

// The x ranges (points from the line's origin) that the characters of the
// UTF-16 range `range` cover as drawn, as up to `capacity` pairs (left, right)
// in `ranges`, left to right: one for text of one direction, one for each
// directional run the range falls in otherwise, adjacent ones joined. Returns
// the number of pairs; 0 for an empty range or a null line.
CFIndex brimletLineGetXRanges(CTLineRef line, CFRange range, CGFloat* ranges, CFIndex capacity);

// New typesetter (+1) over `string` (copied); null for a null string. It lays the
// string out on the first line break asked for.
CTTypesetterRef CTTypesetterCreateWithAttributedString(CFAttributedStringRef string);
// New line (+1) of the UTF-16 units `range` of the typesetter's string (a
// length of 0 means to its end) as it stands `offset` points into a row: its
// tabs go to the row's stops, while its own x positions still start at 0.
// Null for a range outside the string.
CTLineRef CTTypesetterCreateLineWithOffset(CTTypesetterRef typesetter, CFRange range, double offset);
// Number of UTF-16 units from `startIndex` that fit on a row `width` points
// wide: up to the last word-break opportunity that fits (trailing white space
// may hang past the width), else the most whole clusters that fit, and never
// less than one cluster. Breaks only between characters and clusters, always at
// mandatory breaks. 0 when `startIndex` is at or past the end. A string of
// more than 8192 units is never laid out whole but in windows of about that
// many units, each serving the rows that start in it; there a row's tabs are
// measured from the row's start.
CFIndex CTTypesetterSuggestLineBreak(CTTypesetterRef typesetter, CFIndex startIndex, double width);
#else
inline void installCoreText() {}
// Text of one direction: the span between the carets at the range's ends.
inline CFIndex brimletLineGetXRanges(CTLineRef line, CFRange range, CGFloat* ranges, CFIndex capacity) {
  if (!line || range.length <= 0 || capacity < 1) return 0;
  CGFloat a = CTLineGetOffsetForStringIndex(line, range.location, nullptr);
  CGFloat b = CTLineGetOffsetForStringIndex(line, range.location + range.length, nullptr);
  ranges[0] = a < b ? a : b;
  ranges[1] = a < b ? b : a;
  return 1;
}
#endif
