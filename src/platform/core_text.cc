/*
 * Implements the Core Text font, line and typesetter calls on top of Pango, HarfBuzz and
 * fontconfig. installCoreText has to run first, since it makes the font map, the context and the
 * holder classes the rest relies on. An attributed string becomes a Line record around a one-row
 * Pango layout; lines use it to measure, hit test and draw, typesetters to find row breaks.
 * Callers count in UTF-16 units, Pango in UTF-8 bytes and the geometry arrays in characters, so
 * small helpers convert between the three. Font metrics come from a cache of FontEntry records.
 */
#include "platform/core_text.h"

#if !defined(__APPLE__)

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <hb.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/runtime_holder.h"

// Units: Pango lays text out in its own units (1/PANGO_SCALE of a device
// unit). Fonts are given an absolute size of (points × PANGO_SCALE), so one
// point of a font is one device unit of the layout and one user unit of any
// cairo context the line is drawn into; the context's transform (backing scale
// included) then scales glyphs like any other drawing. Metrics are unhinted
// and glyph positions unrounded, so widths are the same at every scale.

CFStringRef kCTFontAttributeName = nullptr;
// The attribute keys are null until installCoreText fills them in.
CFStringRef kCTForegroundColorFromContextAttributeName = nullptr;
CFStringRef kCTForegroundColorAttributeName = nullptr;

namespace {

id asId(const void* object) { return reinterpret_cast<id>(const_cast<void*>(object)); }

// Set once by installCoreText. Layouts and font loads all go through this one pair, so they share
// the same font options.
PangoFontMap* fontMap;
PangoContext* pangoContext;

// One font as Pango sees it, made once per (PostScript name, size).
struct FontEntry {
  std::string name;
  double size;
  PangoFontDescription* description;
  PangoFont* font;       // the primary font (fallback fonts come from Pango per run)
  hb_font_t* hb;         // owned by `font`
  double unitsPerPoint;  // hb scale units per point
  // In points; descent is stored as a positive distance below the baseline.
  double ascent, descent, leading;
};

// Entries are added but not removed, so a FontEntry pointer such as lastEntry stays valid.
std::vector<FontEntry*> fontEntries;
id lastFont;  // retained, so its pointer stays a valid key for lastEntry
FontEntry* lastEntry;

// Family, weight, slant and width of the installed font with PostScript name
// `name`, as a Pango description; null when fontconfig has no such font.
PangoFontDescription* describePostScriptName(const char* name) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8*>(name));
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_WEIGHT, FC_SLANT, FC_WIDTH, nullptr);
  FcFontSet* set = FcFontList(nullptr, pattern, objects);
  PangoFontDescription* description = nullptr;
  if (set && set->nfont > 0) description = pango_fc_font_description_from_pattern(set->fonts[0], FALSE);
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return description;
}

// Finds the entry by a linear search on exact name and size, or builds and caches it on a miss.
FontEntry* fontEntryFor(const char* name, double size) {
  for (FontEntry* entry : fontEntries)
    if (entry->size == size && entry->name == name) return entry;
  FontEntry* entry = new FontEntry{};
  entry->name = name;
  entry->size = size;
  PangoFontDescription* description = describePostScriptName(name);
  // A name that matches no installed PostScript name is tried as a family, which lets Pango pick a
  // substitute.
  if (!description) {
    description = pango_font_description_new();
    pango_font_description_set_family(description, name);
  }
  // An absolute size keeps the display resolution out of the result: size 12 becomes 12288 Pango
  // units whatever the dpi.
  pango_font_description_set_absolute_size(description, size * PANGO_SCALE);
  entry->description = description;
  entry->font = pango_font_map_load_font(fontMap, pangoContext, description);
  entry->hb = entry->font ? pango_font_get_hb_font(entry->font) : nullptr;
  if (entry->hb) {
    int xs = 0, ys = 0;
    hb_font_get_scale(entry->hb, &xs, &ys);
    // Turns HarfBuzz units back into points. A vertical scale of 12288 at size 12 gives 1024 units
    // per point, so an ascender of 11264 reads as 11 points. HarfBuzz descenders are negative
    // below the baseline, hence the sign change further down.
    entry->unitsPerPoint = (ys ? ys : 1) / size;
    hb_font_extents_t extents{};
    hb_font_get_h_extents(entry->hb, &extents);
    entry->ascent = extents.ascender / entry->unitsPerPoint;
    entry->descent = -extents.descender / entry->unitsPerPoint;
    entry->leading = std::max(0.0, extents.line_gap / entry->unitsPerPoint);
  } else {
    // With no usable font the metrics are made up from the size, 10 points giving ascent 8 and
    // descent 2; leading stays 0.
    entry->unitsPerPoint = 1;
    entry->ascent = size * 0.8;
    entry->descent = size * 0.2;
  }
  fontEntries.push_back(entry);
  return entry;
}

// Remembers the last font by pointer, so a run of calls with one font skips the messages and the
// search. A null font, a missing name or a size of 0 or less falls back to sans-serif or 12
// points.
FontEntry* fontEntryFor(CTFontRef font) {
  static SEL fontName = sel("fontName");
  static SEL pointSize = sel("pointSize");
  static SEL utf8 = sel("UTF8String");
  static SEL retain = sel("retain");
  static SEL release = sel("release");
  if (!font) return fontEntryFor("sans-serif", 12);
  if (asId(font) == lastFont) return lastEntry;
  const char* name = msg<const char*>(msg<id>(asId(font), fontName), utf8);
  double size = msg<CGFloat>(asId(font), pointSize);
  FontEntry* entry = fontEntryFor(name ? name : "sans-serif", size > 0 ? size : 12);
  // On the first call lastFont is nil and this message does nothing.
  msg<void>(lastFont, release);
  lastFont = msg<id>(asId(font), retain);
  lastEntry = entry;
  return entry;
}

// ---- Lines and typesetters ----------------------------------------------

HolderClass lineClass, typesetterClass;

// The record behind both CTLine and CTTypesetter objects; the holder's class tells the two apart.
struct Line {
  PangoLayout* layout;
  PangoLayoutLine* row;  // the layout's only line
  const char* text;      // the layout's UTF-8 text
  int bytes;
  CFIndex units;  // UTF-16 length
  bool ascii;     // every character one byte and one unit
  bool mixed;     // some run goes right to left
  double width;
  double ascent, descent, leading;
  // `color` is filled in only when this is false.
  bool colorFromContext;
  CGFloat color[4];
  // Per-character geometry in logical order, made on first need: x[c] is the
  // summed logical width of characters 0..c-1, unit[c] the UTF-16 index of
  // character c (absent for ASCII text, where c is the index).
  bool hasGeometry;
  // Zero until buildGeometry has run, as are the arrays below it.
  int chars;
  std::vector<double> x;
  std::vector<uint32_t> unit;
  const PangoLogAttr* attrs;      // chars + 1 entries, owned by the layout
  std::vector<double> runWidths;  // visual order, made on first draw
};

// Frees everything a Line needs: the row, text and attrs belong to the layout and go with it.
void destroyLine(void* record) {
  Line* line = static_cast<Line*>(record);
  g_object_unref(line->layout);
  delete line;
}

// Checks the holder's class before casting, so a typesetter passed as a line gives null, which the
// callers turn into a zero or empty result.
Line* lineOf(const HolderClass& holder, const void* object) {
  return isHolder(holder, object) ? static_cast<Line*>(holderRecord(holder, object)) : nullptr;
}

// Reads font and color at index 0 only and applies them to the whole line; later attribute runs
// have no effect. An empty string has no index 0 to ask about, so it is laid out in the default
// font. The caller owns the returned record.
Line* makeLine(CFAttributedStringRef attributed) {
  static SEL stringSel = sel("string");
  static SEL lengthSel = sel("length");
  static SEL attributesSel = sel("attributesAtIndex:effectiveRange:");
  static SEL objectForKey = sel("objectForKey:");
  static SEL boolValue = sel("boolValue");
  static SEL utf8 = sel("UTF8String");
  id string = msg<id>(asId(attributed), stringSel);
  NSUInteger units = msg<NSUInteger>(string, lengthSel);
  id font = nil, fromContext = nil, color = nil;
  if (units > 0) {
    id attributes =
        msg<id>(asId(attributed), attributesSel, static_cast<NSUInteger>(0), static_cast<NSRange*>(nullptr));
    font = msg<id>(attributes, objectForKey, asId(kCTFontAttributeName));
    fromContext = msg<id>(attributes, objectForKey, asId(kCTForegroundColorFromContextAttributeName));
    color = msg<id>(attributes, objectForKey, asId(kCTForegroundColorAttributeName));
  }
  FontEntry* entry = fontEntryFor(reinterpret_cast<CTFontRef>(font));
  const char* text = units ? msg<const char*>(string, utf8) : "";
  if (!text) text = "";
  Line* line = new Line{};
  line->layout = pango_layout_new(pangoContext);
  pango_layout_set_font_description(line->layout, entry->description);
  // Keeps paragraph separators from starting a new row, so that row 0 holds the whole text.
  pango_layout_set_single_paragraph_mode(line->layout, TRUE);
  pango_layout_set_text(line->layout, text, -1);
  line->row = pango_layout_get_line_readonly(line->layout, 0);
  line->text = pango_layout_get_text(line->layout);
  line->bytes = static_cast<int>(strlen(line->text));
  line->units = static_cast<CFIndex>(units);
  // A character outside ASCII takes more UTF-8 bytes than UTF-16 units (é is 2 bytes and 1 unit,
  // an emoji 4 and 2), so equal totals mean plain ASCII.
  line->ascii = line->units == line->bytes;
  for (GSList* run = line->row ? line->row->runs : nullptr; run; run = run->next) {
    PangoGlyphItem* item = static_cast<PangoGlyphItem*>(run->data);
    // Odd bidi levels run right to left. One such run is enough to send offset lookups and hit
    // tests to Pango, because x then no longer grows with the text index.
    if (item->item->analysis.level & 1) line->mixed = true;
  }
  PangoRectangle logical{};
  if (line->row) pango_layout_line_get_extents(line->row, nullptr, &logical);
  line->width = static_cast<double>(logical.width) / PANGO_SCALE;
  // The logical rectangle is relative to the baseline, with y negative above it. A y of -15360
  // means 15 points, which wins over a font ascent of 11, so a taller fallback font enlarges the
  // line while the primary font sets the minimum.
  line->ascent = std::max(entry->ascent, -static_cast<double>(logical.y) / PANGO_SCALE);
  line->descent = std::max(entry->descent, static_cast<double>(logical.y + logical.height) / PANGO_SCALE);
  line->leading = entry->leading;
  line->colorFromContext = fromContext ? msg<BOOL>(fromContext, boolValue) : false;
  if (!line->colorFromContext) brimletColorComponents(reinterpret_cast<CGColorRef>(color), line->color);
  return line;
}

// Builds the per-character geometry of `line` (once).
void buildGeometry(Line* line) {
  if (line->hasGeometry) return;
  line->hasGeometry = true;
  int attrCount = 0;
  // There is one entry per character plus one for the end of the text, so 4 entries mean 3
  // characters.
  line->attrs = pango_layout_get_log_attrs_readonly(line->layout, &attrCount);
  int chars = attrCount > 0 ? attrCount - 1 : 0;
  line->chars = chars;
  line->x.assign(static_cast<size_t>(chars) + 1, 0.0);
  if (!line->ascii) {
    line->unit.resize(static_cast<size_t>(chars) + 1);
    uint32_t u = 0;
    int c = 0;
    // Continuation bytes are skipped, and a lead byte of 0xF0 or more counts two units for its
    // surrogate pair. For "a😀b" the array becomes 0, 1, 3, with 4 for the end.
    for (int b = 0; b < line->bytes && c < chars; ++b) {
      unsigned char lead = static_cast<unsigned char>(line->text[b]);
      if ((lead & 0xC0) == 0x80) continue;
      line->unit[static_cast<size_t>(c++)] = u;
      u += lead >= 0xF0 ? 2 : 1;
    }
    // Fills the end entry, and any character the loop did not reach, with the total length. This
    // keeps the array sorted for the binary search in charAtOrAfter.
    for (; c <= chars; ++c) line->unit[static_cast<size_t>(c)] = static_cast<uint32_t>(line->units);
  }
  // Logical widths of every run's characters, runs taken in text order.
  std::vector<PangoGlyphItem*> runs;
  for (GSList* run = line->row ? line->row->runs : nullptr; run; run = run->next)
    runs.push_back(static_cast<PangoGlyphItem*>(run->data));
  // Pango keeps runs in visual order; sorting by byte offset makes the widths line up with
  // character numbers.
  std::sort(runs.begin(), runs.end(),
            [](PangoGlyphItem* a, PangoGlyphItem* b) { return a->item->offset < b->item->offset; });
  std::vector<int> widths;
  int c = 0;
  for (PangoGlyphItem* run : runs) {
    int n = run->item->num_chars;
    if (n <= 0) continue;
    widths.assign(static_cast<size_t>(n), 0);
    pango_glyph_item_get_logical_widths(run, line->text, widths.data());
    // Each width is parked one slot to the right, so that the summing below turns slot c into the
    // start of character c.
    for (int i = 0; i < n && c < chars; ++i, ++c)
      line->x[static_cast<size_t>(c) + 1] = static_cast<double>(widths[static_cast<size_t>(i)]);
  }
  // Running total, converted to points: widths of 1024 and 2048 are stored as 0, 1024, 2048 and
  // become 0, 1, 3.
  double sum = 0;
  for (int i = 0; i <= chars; ++i) {
    sum += line->x[static_cast<size_t>(i)];
    line->x[static_cast<size_t>(i)] = sum / PANGO_SCALE;
  }
}

// `c` may equal the character count, which gives the end of the line. Text that is not ASCII needs
// its geometry built first.
inline CFIndex unitOfChar(const Line* line, int c) {
  return line->ascii ? c : static_cast<CFIndex>(line->unit[static_cast<size_t>(c)]);
}

// First character whose UTF-16 index is at or after `index` (geometry built).
int charAtOrAfter(const Line* line, CFIndex index) {
  if (index <= 0) return 0;
  if (line->ascii) return static_cast<int>(std::min<CFIndex>(index, line->chars));
  // An index inside a surrogate pair moves on to the next character: in "a😀b", with units 0, 1, 3,
  // 4, index 2 gives character 2.
  auto it = std::lower_bound(line->unit.begin(), line->unit.end(), static_cast<uint32_t>(index));
  return static_cast<int>(std::min<ptrdiff_t>(it - line->unit.begin(), line->chars));
}

// Byte offset of UTF-16 index `index` (rounded down to a character start), by walking.
int byteOfUnit(const Line* line, CFIndex index) {
  if (index <= 0) return 0;
  if (line->ascii) return static_cast<int>(std::min<CFIndex>(index, line->bytes));
  CFIndex u = 0;
  int b = 0;
  while (b < line->bytes) {
    unsigned char lead = static_cast<unsigned char>(line->text[b]);
    int step = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    int width = lead >= 0xF0 ? 2 : 1;
    // Stops before a character that would pass `index`. In "a😀b" index 2 falls inside the emoji,
    // so the result is byte 1, where the emoji starts.
    if (u + width > index) break;
    u += width;
    b += step;
  }
  return std::min(b, line->bytes);
}

// Reverse of byteOfUnit: adds up the units of the characters that start before `byte`. In "a😀b"
// byte 5 gives 1 + 2 = 3.
CFIndex unitOfByte(const Line* line, int byte) {
  if (line->ascii) return byte;
  CFIndex u = 0;
  for (int b = 0; b < byte && b < line->bytes; ++b) {
    unsigned char lead = static_cast<unsigned char>(line->text[b]);
    if ((lead & 0xC0) == 0x80) continue;
    u += lead >= 0xF0 ? 2 : 1;
  }
  return u;
}

// Draws one run with its origin at `x` on the baseline. `x` and both clip edges must be in the
// same glyph space, which CTLineDraw sets up before calling.
void drawGlyphs(cairo_t* cr, PangoFont* font, PangoGlyphString* glyphs, double x, double clipLeft,
                double clipRight) {
  // Short runs go whole; long ones only over the glyphs that reach into the clip.
  const int kWhole = 2048;
  if (glyphs->num_glyphs <= kWhole) {
    cairo_move_to(cr, x, 0);
    pango_cairo_show_glyph_string(cr, font, glyphs);
    return;
  }
  // A margin of glyph overhang beyond the advances.
  double margin = 64;
  int first = -1, last = -1;
  double pos = x, firstX = x;
  for (int i = 0; i < glyphs->num_glyphs; ++i) {
    double advance = static_cast<double>(glyphs->glyphs[i].geometry.width) / PANGO_SCALE;
    // Keeps glyphs that touch the widened clip. `firstX` records where the first of them starts,
    // since the slice must be drawn from there and not from the run's own origin.
    if (pos + advance >= clipLeft - margin && pos <= clipRight + margin) {
      if (first < 0) {
        first = i;
        firstX = pos;
      }
      last = i;
    } else if (pos > clipRight + margin) {
      break;
    }
    pos += advance;
  }
  // No glyph reaches the clip, so there is nothing to draw.
  if (first < 0) return;
  // A view into the run's arrays: it lives on the stack, owns nothing and must not be freed.
  PangoGlyphString part{};
  part.num_glyphs = last - first + 1;
  part.glyphs = glyphs->glyphs + first;
  part.log_clusters = glyphs->log_clusters + first;
  cairo_move_to(cr, firstX, 0);
  pango_cairo_show_glyph_string(cr, font, &part);
}

}  // namespace

void installCoreText() {
  // Repeated calls return here, so the map, classes and keys are made only once.
  if (fontMap) return;
  fontMap = pango_cairo_font_map_new();
  pangoContext = pango_font_map_create_context(fontMap);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  // Pango copies the options, which is why they can be destroyed right after.
  pango_cairo_context_set_font_options(pangoContext, options);
  cairo_font_options_destroy(options);
  // Together with the metrics hinting turned off above, this leaves advances fractional, so widths
  // do not depend on the scale.
  pango_context_set_round_glyph_positions(pangoContext, FALSE);
  // Both classes hold a Line, so they share one destroy function.
  lineClass = makeHolderClass("BrimletTextLine", destroyLine);
  typesetterClass = makeHolderClass("BrimletTypesetter", destroyLine);
  // The strings are retained and kept for the life of the process, since attributed strings are
  // looked up by them at any time.
  auto key = [](const char* text) {
    id string = msgs(cls("NSString"), "stringWithUTF8String:", text);
    return reinterpret_cast<CFStringRef>(msgs(string, "retain"));
  };
  // The font key is the one GNUstep's own attributed strings use.
  kCTFontAttributeName = key("NSFont");
  kCTForegroundColorFromContextAttributeName = key("CTForegroundColorFromContext");
  kCTForegroundColorAttributeName = key("CTForegroundColor");
}

// Asks for the exact name first and falls back to fontconfig's closest match, then to the user's
// default font. The transform argument is ignored. A null or empty name is searched for as
// sans-serif, and the result carries a reference the caller must release.
CTFontRef CTFontCreateWithName(CFStringRef name, CGFloat size, const CGAffineTransform*) {
  static id fontClass = cls("NSFont");
  static SEL fontWithName = sel("fontWithName:size:");
  if (size <= 0) size = 12;
  const char* requested = name ? msgs<const char*>(asId(name), "UTF8String") : nullptr;
  if (!requested || !*requested) requested = "sans-serif";
  id font = name ? msg<id>(fontClass, fontWithName, asId(name), size) : nil;
  if (!font) {
    // Monospace names of other systems stand for this system's monospace font.
    static const char* const monospaced[] = {"Menlo",   "Menlo-Regular", "Monaco",        "SFMono-Regular",
                                             "SF Mono", "Courier New",   "CourierNewPSMT"};
    const char* family = requested;
    for (const char* alias : monospaced)
      if (strcmp(alias, requested) == 0) family = "monospace";
    // The closest installed font to the name, taken first as a PostScript
    // name and then as a family.
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    // Both substitutions have to come before FcFontMatch, which expects a pattern completed with
    // the configured aliases and defaults.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcChar8* postscript = nullptr;
    if (match && FcPatternGetString(match, FC_POSTSCRIPT_NAME, 0, &postscript) == FcResultMatch) {
      // `postscript` points into `match`, so the string is made from it before the match is
      // destroyed.
      id psName = msgs(cls("NSString"), "stringWithUTF8String:", reinterpret_cast<const char*>(postscript));
      font = msg<id>(fontClass, fontWithName, psName, size);
    }
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    if (!font)
      font = strcmp(family, "monospace") == 0 ? msgs(fontClass, "userFixedPitchFontOfSize:", size)
                                              : msgs(fontClass, "userFontOfSize:", size);
  }
  return reinterpret_cast<CTFontRef>(msgs(font, "retain"));
}

CGFloat CTFontGetAscent(CTFontRef font) { return fontEntryFor(font)->ascent; }
CGFloat CTFontGetDescent(CTFontRef font) { return fontEntryFor(font)->descent; }
CGFloat CTFontGetLeading(CTFontRef font) { return fontEntryFor(font)->leading; }
CGFloat CTFontGetSize(CTFontRef font) { return msgs<CGFloat>(asId(font), "pointSize"); }

// The caller must release the returned string.
CFStringRef CTFontCopyPostScriptName(CTFontRef font) {
  return reinterpret_cast<CFStringRef>(msgs(msgs(asId(font), "fontName"), "retain"));
}

// Fills one glyph slot per UTF-16 unit and returns false if some character has no glyph. Only the
// font itself is asked, without the fallback fonts a laid out line would use.
bool CTFontGetGlyphsForCharacters(CTFontRef font, const UniChar* characters, CGGlyph* glyphs, CFIndex count) {
  FontEntry* entry = fontEntryFor(font);
  bool all = true;
  for (CFIndex i = 0; i < count;) {
    uint32_t c = characters[i];
    int width = 1;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && characters[i + 1] >= 0xDC00 &&
        characters[i + 1] <= 0xDFFF) {
      // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A lone
      // surrogate is looked up as it stands.
      c = 0x10000 + ((c - 0xD800) << 10) + (characters[i + 1] - 0xDC00u);
      width = 2;
    }
    hb_codepoint_t glyph = 0;
    // A glyph number above 0xFFFF counts as missing, since the result is narrowed to CGGlyph.
    if (!entry->hb || !hb_font_get_nominal_glyph(entry->hb, c, &glyph) || glyph > 0xFFFF) glyph = 0;
    if (glyph == 0) all = false;
    glyphs[i] = static_cast<CGGlyph>(glyph);
    // The second half of a pair gets glyph 0 without making the result false.
    if (width == 2) glyphs[i + 1] = 0;
    i += width;
  }
  return all;
}

// Returns the summed horizontal advances in points, whatever the orientation asked for. `advances`
// may be null when only the total is wanted; with no HarfBuzz font everything is 0.
double CTFontGetAdvancesForGlyphs(CTFontRef font, CTFontOrientation, const CGGlyph* glyphs, CGSize* advances,
                                  CFIndex count) {
  FontEntry* entry = fontEntryFor(font);
  double total = 0;
  for (CFIndex i = 0; i < count; ++i) {
    double advance = entry->hb ? hb_font_get_glyph_h_advance(entry->hb, glyphs[i]) / entry->unitsPerPoint : 0;
    if (advances) advances[i] = CGSize{advance, 0};
    total += advance;
  }
  return total;
}

CTLineRef CTLineCreateWithAttributedString(CFAttributedStringRef string) {
  if (!string) return nullptr;
  return reinterpret_cast<CTLineRef>(newHolder(lineClass, makeLine(string)));
}

// Gives the caret's x for a UTF-16 index, which is first clamped to the line.
CGFloat CTLineGetOffsetForStringIndex(CTLineRef lineRef, CFIndex charIndex, CGFloat* secondaryOffset) {
  Line* line = lineOf(lineClass, lineRef);
  if (!line) {
    if (secondaryOffset) *secondaryOffset = 0;
    return 0;
  }
  charIndex = std::clamp<CFIndex>(charIndex, 0, line->units);
  // With no right-to-left run, one lookup in the prefix sums answers and both offsets are equal.
  if (!line->mixed) {
    buildGeometry(line);
    double x = line->x[static_cast<size_t>(charAtOrAfter(line, charIndex))];
    if (secondaryOffset) *secondaryOffset = x;
    return x;
  }
  PangoRectangle strong{}, weak{};
  // Where directions meet, one index has two caret places: the strong one is returned, the weak
  // one goes to `secondaryOffset`.
  pango_layout_get_cursor_pos(line->layout, byteOfUnit(line, charIndex), &strong, &weak);
  if (secondaryOffset) *secondaryOffset = static_cast<double>(weak.x) / PANGO_SCALE;
  return static_cast<double>(strong.x) / PANGO_SCALE;
}

// Returns the caret index nearest to `position.x`; y is not used. Points left of the line give 0
// and points right of it the line's length when there is no right-to-left run.
CFIndex CTLineGetStringIndexForPosition(CTLineRef lineRef, CGPoint position) {
  Line* line = lineOf(lineClass, lineRef);
  if (!line) return 0;
  double x = position.x;
  if (!line->mixed) {
    if (x <= 0) return 0;
    if (x >= line->width) return line->units;
    buildGeometry(line);
    const std::vector<double>& xs = line->x;
    // Picks the last character starting at or before x, then widens to the caret positions around
    // it so that a cluster is not split. With starts 0, 10, 20, 30 and x = 14 this is character 1,
    // between 1 and 2; the middle is 15, so the caret goes before it, while x = 16 would put it
    // after.
    int c = static_cast<int>(std::upper_bound(xs.begin(), xs.end(), x) - xs.begin()) - 1;
    c = std::clamp(c, 0, line->chars);
    int before = c;
    while (before > 0 && !line->attrs[before].is_cursor_position) --before;
    int after = c + 1;
    while (after < line->chars && !line->attrs[after].is_cursor_position) ++after;
    if (after > line->chars) after = line->chars;
    double middle = (xs[static_cast<size_t>(before)] + xs[static_cast<size_t>(after)]) / 2;
    return unitOfChar(line, x < middle ? before : after);
  }
  int index = 0, trailing = 0;
  pango_layout_line_x_to_index(line->row, static_cast<int>(std::lround(x * PANGO_SCALE)), &index, &trailing);
  const char* p = line->text + std::clamp(index, 0, line->bytes);
  const char* end = line->text + line->bytes;
  // `trailing` counts characters, not bytes, from the start of the cluster, so it is applied by
  // stepping through the UTF-8 text.
  for (int i = 0; i < trailing && p < end; ++i) p = g_utf8_next_char(p);
  return unitOfByte(line, static_cast<int>(std::min(p, end) - line->text));
}

double CTLineGetTypographicBounds(CTLineRef lineRef, CGFloat* ascent, CGFloat* descent, CGFloat* leading) {
  Line* line = lineOf(lineClass, lineRef);
  if (ascent) *ascent = line ? line->ascent : 0;
  if (descent) *descent = line ? line->descent : 0;
  if (leading) *leading = line ? line->leading : 0;
  return line ? line->width : 0;
}

// Draws the line from the context's text position, run by run from left to right, and skips runs
// outside the clip. Afterwards the text position stands at the line's end.
void CTLineDraw(CTLineRef lineRef, CGContextRef context) {
  Line* line = lineOf(lineClass, lineRef);
  if (!line) return;
  cairo_t* cr = brimletContextBeginDrawing(context);
  if (!cr) return;
  CGAffineTransform m = brimletContextTextMatrix(context);
  cairo_save(cr);
  cairo_matrix_t text;
  cairo_matrix_init(&text, m.a, m.b, m.c, m.d, m.tx, m.ty);
  cairo_transform(cr, &text);
  // Glyph space has y up; Pango draws with y down.
  cairo_scale(cr, 1, -1);
  CGFloat rgba[4];
  if (line->colorFromContext)
    brimletContextFillColor(context, rgba);
  else
    for (int i = 0; i < 4; ++i) rgba[i] = line->color[i];
  cairo_set_source_rgba(cr, rgba[0], rgba[1], rgba[2], rgba[3]);
  double left, top, right, bottom;
  // Read after the transforms, so that the clip edges are in the same space as `x` below.
  cairo_clip_extents(cr, &left, &top, &right, &bottom);
  // Measured once and kept, so later draws can step over runs out of sight without adding up their
  // glyphs again.
  if (line->runWidths.empty() && line->row)
    for (GSList* run = line->row->runs; run; run = run->next)
      line->runWidths.push_back(
          static_cast<double>(pango_glyph_string_get_width(static_cast<PangoGlyphItem*>(run->data)->glyphs)) /
          PANGO_SCALE);
  double x = 0;
  size_t i = 0;
  for (GSList* run = line->row ? line->row->runs : nullptr; run; run = run->next, ++i) {
    PangoGlyphItem* item = static_cast<PangoGlyphItem*>(run->data);
    double width = line->runWidths[i];
    // The 64 units on either side allow for ink that reaches beyond a run's advance, the same
    // margin drawGlyphs uses.
    if (x + width >= left - 64 && x <= right + 64)
      drawGlyphs(cr, item->item->analysis.font, item->glyphs, x, left, right);
    x += width;
    if (x > right + 64) break;
  }
  cairo_restore(cr);
  // Moves along the text matrix's own x axis: with a = 1, b = 0, tx = 10 and a width of 50 the new
  // position is x = 60, and a rotated matrix moves y too.
  brimletContextSetTextPosition(context, m.tx + m.a * line->width, m.ty + m.b * line->width);
}

CTTypesetterRef CTTypesetterCreateWithAttributedString(CFAttributedStringRef string) {
  if (!string) return nullptr;
  return reinterpret_cast<CTTypesetterRef>(newHolder(typesetterClass, makeLine(string)));
}

// Returns how many UTF-16 units from `startIndex` fit in `width`, preferring a line break
// opportunity, then a cluster boundary. A start outside the text gives 0; otherwise a row takes at
// least one cluster, so a caller's loop moves forward.
CFIndex CTTypesetterSuggestLineBreak(CTTypesetterRef typesetter, CFIndex startIndex, double width) {
  Line* line = lineOf(typesetterClass, typesetter);
  if (!line || startIndex < 0 || startIndex >= line->units) return 0;
  buildGeometry(line);
  const PangoLogAttr* attrs = line->attrs;
  int start = charAtOrAfter(line, startIndex);
  if (start >= line->chars) return line->units - startIndex;
  // The sums run from the start of the whole text, so the limit is shifted by the row's own start.
  double limit = line->x[static_cast<size_t>(start)] + width;
  int lastBreak = -1, lastCluster = -1;
  double ink = line->x[static_cast<size_t>(start)];  // end of the last character that is not white space
  for (int c = start + 1; c <= line->chars; ++c) {
    // White space does not push `ink` forward, so it may hang past the edge. For "ab cd" with 10
    // points per character and a width of 25, the space ends at 30 but ink stays at 20, and the
    // row takes 3 units.
    if (!attrs[c - 1].is_white) ink = line->x[static_cast<size_t>(c)];
    if (ink > limit) break;
    if (attrs[c].is_cursor_position || c == line->chars) lastCluster = c;
    // attrs[c] describes the position before character c; the end of the text counts as a break as
    // well.
    if (c == line->chars || attrs[c].is_line_break) lastBreak = c;
    // A forced break ends the row even when more would fit.
    if (c < line->chars && attrs[c].is_mandatory_break) {
      lastBreak = c;
      break;
    }
  }
  // For "ab cd" at a width of 15 no break opportunity fits, so the row ends after the one cluster
  // that does, at 1.
  int end = lastBreak > start ? lastBreak : lastCluster > start ? lastCluster : -1;
  if (end < 0) {
    // Not even one cluster fits: the row gets one cluster anyway.
    end = start + 1;
    while (end < line->chars && !attrs[end].is_cursor_position) ++end;
  }
  return unitOfChar(line, end) - startIndex;
}

#endif
