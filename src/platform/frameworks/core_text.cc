#include "platform/frameworks/core_text.h"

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
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/frameworks/runtime_holder.h"
#include "text/utf8.h"

// Units: Pango lays text out in its own units (1/PANGO_SCALE of a device
// unit). Fonts are given an absolute size of (points × PANGO_SCALE), so one
// point of a font is one device unit of the layout and one user unit of any
// cairo context the line is drawn into; the context's transform (backing scale
// included) then scales glyphs like any other drawing. Metrics are unhinted
// and glyph positions unrounded, so widths are the same at every scale.

CFStringRef kCTFontAttributeName = nullptr;
CFStringRef kCTForegroundColorFromContextAttributeName = nullptr;
CFStringRef kCTForegroundColorAttributeName = nullptr;

namespace {

id asId(const void* object) { return reinterpret_cast<id>(const_cast<void*>(object)); }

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
  double ascent, descent, leading;
  bool coversAscii;  // has a glyph for every printable ASCII character
};

// Entries live as long as the process. The table is never destroyed: a static
// vector's destructor would run at exit before the leak check and orphan them.
std::vector<FontEntry*>& fontEntries = *new std::vector<FontEntry*>;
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

FontEntry* fontEntryFor(const char* name, double size) {
  for (FontEntry* entry : fontEntries)
    if (entry->size == size && entry->name == name) return entry;
  FontEntry* entry = new FontEntry{};
  entry->name = name;
  entry->size = size;
  PangoFontDescription* description = describePostScriptName(name);
  if (!description) {
    description = pango_font_description_new();
    pango_font_description_set_family(description, name);
  }
  pango_font_description_set_absolute_size(description, size * PANGO_SCALE);
  entry->description = description;
  entry->font = pango_font_map_load_font(fontMap, pangoContext, description);
  entry->hb = entry->font ? pango_font_get_hb_font(entry->font) : nullptr;
  if (entry->hb) {
    int xs = 0, ys = 0;
    hb_font_get_scale(entry->hb, &xs, &ys);
    entry->unitsPerPoint = (ys ? ys : 1) / size;
    hb_font_extents_t extents{};
    hb_font_get_h_extents(entry->hb, &extents);
    entry->ascent = extents.ascender / entry->unitsPerPoint;
    entry->descent = -extents.descender / entry->unitsPerPoint;
    entry->leading = std::max(0.0, extents.line_gap / entry->unitsPerPoint);
    entry->coversAscii = true;
    for (hb_codepoint_t c = 0x20; c < 0x7F; ++c) {
      hb_codepoint_t glyph = 0;
      if (!hb_font_get_nominal_glyph(entry->hb, c, &glyph) || glyph == 0) entry->coversAscii = false;
    }
  } else {
    entry->unitsPerPoint = 1;
    entry->ascent = size * 0.8;
    entry->descent = size * 0.2;
  }
  fontEntries.push_back(entry);
  return entry;
}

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
  msg<void>(lastFont, release);
  lastFont = msg<id>(asId(font), retain);
  lastEntry = entry;
  return entry;
}

// ---- Lines and typesetters ----------------------------------------------
//
// A line is its text itemized by Pango (script, direction, font and fallback
// font runs) and each item shaped on its own, without a PangoLayout (whose
// line-breaking machinery a single unwrapped row does not need). Runs are kept
// in visual order with their x positions.

HolderClass lineClass, typesetterClass;
PangoAttrList* noAttributes;
FontEntry* contextFont;  // the font description pangoContext holds

struct Run {
  PangoItem* item;
  PangoGlyphString* glyphs;
  double x;  // left edge in the line
  double width;
  std::vector<double> marks;  // of long runs: x of every kMarkStep-th glyph, made on first draw
};

const int kMarkStep = 1024;

struct Line {
  std::string text;  // UTF-8
  int bytes;
  CFIndex units;          // UTF-16 length
  bool ascii;             // every character one byte and one unit
  bool mixed;             // some run goes right to left
  bool simple;            // Latin text only: every character boundary is a caret position
  std::vector<Run> runs;  // visual order
  double width;
  double ascent, descent, leading;
  bool colorFromContext;
  CGFloat color[4];
  // Per-character geometry in logical order, made on first need: x[c] is the
  // summed logical width of characters 0..c-1, unit[c] the UTF-16 index of
  // character c (absent for ASCII text, where c is the index), attrs[c] Pango's
  // break and cursor attributes before character c.
  bool hasGeometry;
  int chars;
  std::vector<double> x;
  std::vector<uint32_t> unit;
  std::vector<PangoLogAttr> attrs;
};

void destroyLine(void* record) {
  Line* line = static_cast<Line*>(record);
  for (Run& run : line->runs) {
    pango_glyph_string_free(run.glyphs);
    pango_item_free(run.item);
  }
  delete line;
}

// A typesetter keeps its string and lays it out on the first line break asked for.
struct Typesetter {
  id attributed;  // retained copy
  Line* line;     // null until needed; never made for a long string
  // Of a long string: the units [windowStart, windowEnd) laid out, or null.
  Line* window;
  CFIndex windowStart, windowEnd;
  bool windowTabs;
};

void destroyTypesetter(void* record) {
  auto* typesetter = static_cast<Typesetter*>(record);
  if (typesetter->line) destroyLine(typesetter->line);
  if (typesetter->window) destroyLine(typesetter->window);
  msgs<void>(typesetter->attributed, "release");
  delete typesetter;
}

Line* lineOf(const HolderClass& holder, const void* object) {
  return isHolder(holder, object) ? static_cast<Line*>(holderRecord(holder, object)) : nullptr;
}

// Puts runs into visual order from their bidi levels (reversing every
// maximal sequence at or above each odd level, highest first).
void reorderRuns(std::vector<Run>& runs) {
  int highest = 0, lowestOdd = 255;
  for (const Run& run : runs) {
    int level = run.item->analysis.level;
    highest = std::max(highest, level);
    if (level & 1) lowestOdd = std::min(lowestOdd, level);
  }
  for (int level = highest; level >= lowestOdd && level > 0; --level) {
    for (size_t i = 0; i < runs.size();) {
      if (runs[i].item->analysis.level < level) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < runs.size() && runs[j].item->analysis.level >= level) ++j;
      std::reverse(runs.begin() + static_cast<ptrdiff_t>(i), runs.begin() + static_cast<ptrdiff_t>(j));
      i = j;
    }
  }
}

// Shaped words, by font, script and text: rows repeat words a lot, and
// shaping is most of the cost of laying a row out. Left-to-right text is
// shaped a word (with its following spaces) at a time, so that a word shapes
// the same wherever it stands; the words' results are cached.
struct ShapedWord {
  std::vector<PangoGlyphInfo> glyphs;
  std::vector<int> clusters;  // byte offsets inside the word
};
std::unordered_map<std::string, ShapedWord> shapedWords;
std::unordered_set<PangoFont*> pinnedFonts;  // fonts that cache keys point to, kept alive
const size_t kMaxShapedWords = 65536;
// Glyphs the cache may hold in all: long words (a row without spaces) must
// not make it grow by kilobytes an entry up to the entry limit.
const size_t kMaxShapedGlyphs = 1 << 20;
size_t shapedGlyphs;

const ShapedWord& shapeWord(const char* word, int length, const PangoAnalysis* analysis) {
  static std::string key;
  static PangoGlyphString* scratch = pango_glyph_string_new();
  key.assign(reinterpret_cast<const char*>(&analysis->font), sizeof analysis->font);
  key.append(reinterpret_cast<const char*>(&analysis->script), sizeof analysis->script);
  key.append(word, static_cast<size_t>(length));
  auto found = shapedWords.find(key);
  if (found != shapedWords.end()) return found->second;
  if (shapedWords.size() >= kMaxShapedWords || shapedGlyphs >= kMaxShapedGlyphs) {
    shapedWords.clear();
    shapedGlyphs = 0;
  }
  if (pinnedFonts.insert(analysis->font).second) g_object_ref(analysis->font);
  pango_shape_with_flags(word, length, word, length, analysis, scratch, PANGO_SHAPE_NONE);
  ShapedWord shaped;
  shaped.glyphs.assign(scratch->glyphs, scratch->glyphs + scratch->num_glyphs);
  shaped.clusters.assign(scratch->log_clusters, scratch->log_clusters + scratch->num_glyphs);
  shapedGlyphs += static_cast<size_t>(scratch->num_glyphs);
  // Pango reallocates a glyph string to its whole capacity on every shaping:
  // after one long word, each short word after it would move that capacity.
  if (scratch->space > 4096) {
    pango_glyph_string_free(scratch);
    scratch = pango_glyph_string_new();
  }
  return shapedWords.emplace(key, std::move(shaped)).first->second;
}

// Shapes `item` of the paragraph `text` into `glyphs`.
void shapeItem(const char* text, int length, PangoItem* item, PangoGlyphString* glyphs) {
  const char* s = text + item->offset;
  int n = item->length;
  if (item->analysis.level & 1) {
    pango_shape_with_flags(s, n, text, length, &item->analysis, glyphs, PANGO_SHAPE_NONE);
    return;
  }
  // Words into scratch copies first (the cache may be emptied by a later
  // word of the same item), then one allocation for all their glyphs.
  static std::vector<PangoGlyphInfo> wordGlyphs;
  static std::vector<int> wordClusters;
  wordGlyphs.clear();
  wordClusters.clear();
  for (int start = 0; start < n;) {
    int end = start;
    while (end < n && s[end] != ' ') ++end;
    while (end < n && s[end] == ' ') ++end;
    const ShapedWord& word = shapeWord(s + start, end - start, &item->analysis);
    wordGlyphs.insert(wordGlyphs.end(), word.glyphs.begin(), word.glyphs.end());
    for (int cluster : word.clusters) wordClusters.push_back(cluster + start);
    start = end;
  }
  pango_glyph_string_set_size(glyphs, static_cast<int>(wordGlyphs.size()));
  std::copy(wordGlyphs.begin(), wordGlyphs.end(), glyphs->glyphs);
  std::copy(wordClusters.begin(), wordClusters.end(), glyphs->log_clusters);
}

// One item for text made only of Latin letters, digits and punctuation that
// the font itself has (printable ASCII and U+00A0 to U+024F, but the soft
// hyphen): what itemizing would give, without asking the font set character
// by character. Returns null for any other text.
PangoItem* latinItem(const FontEntry* entry, const char* text, int length) {
  if (!entry->hb) return nullptr;
  int chars = 0;
  bool ascii = false;
  for (int i = 0; i < length; ++chars) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c <= 0x7E) {
      ascii = true;
      ++i;
      continue;
    }
    uint32_t code = 0;
    if (decodeUtf8Char(reinterpret_cast<const uint8_t*>(text), static_cast<uint64_t>(length),
                       static_cast<uint64_t>(i), &code) != 2)
      return nullptr;
    hb_codepoint_t glyph = 0;
    if (code < 0xA0 || code > 0x24F || code == 0xAD || !hb_font_get_nominal_glyph(entry->hb, code, &glyph) ||
        glyph == 0)
      return nullptr;
    i += 2;
  }
  if (ascii && !entry->coversAscii) return nullptr;
  PangoItem* item = pango_item_new();
  item->offset = 0;
  item->length = length;
  item->num_chars = chars;
  item->analysis.font = PANGO_FONT(g_object_ref(entry->font));
  item->analysis.level = 0;
  item->analysis.gravity = PANGO_GRAVITY_SOUTH;
  item->analysis.script = PANGO_SCRIPT_LATIN;
  item->analysis.language = pango_language_get_default();
  return item;
}

// Sum of the advances of glyphs [from, to), in Pango units. Pango's own sums
// are 32-bit and wrap around past 2,097,152 points; this one cannot.
int64_t glyphWidths(const PangoGlyphString* glyphs, int from, int to) {
  int64_t sum = 0;
  for (int i = from; i < to; ++i) sum += glyphs->glyphs[i].geometry.width;
  return sum;
}

// Tab stops every 28 points, as a text view's default paragraph style has them.
const double kTabInterval = 28;

// Gives every tab the width that takes it to the next tab stop (the line
// starting `origin` points from the stops' zero), in visual order, and makes the other control characters (a
// carriage return before the newline of a CR LF file, say) invisible and of no width instead of boxes showing
// their code.
void fixControls(Line* line, double origin) {
  const char* t = line->text.c_str();
  double x = origin;
  for (Run& run : line->runs) {
    PangoGlyphString* glyphs = run.glyphs;
    int64_t width = 0;
    for (int i = 0; i < glyphs->num_glyphs; ++i) {
      PangoGlyphInfo& glyph = glyphs->glyphs[i];
      unsigned char c = static_cast<unsigned char>(t[run.item->offset + glyphs->log_clusters[i]]);
      if (c == '\t') {
        double at = x + static_cast<double>(width) / PANGO_SCALE;
        double next = (std::floor(at / kTabInterval + 1e-9) + 1) * kTabInterval;
        glyph.glyph = PANGO_GLYPH_EMPTY;
        glyph.geometry.width = static_cast<int>(std::lround((next - at) * PANGO_SCALE));
        glyph.geometry.x_offset = 0;
      } else if (c < 0x20 || c == 0x7F) {
        glyph.glyph = PANGO_GLYPH_EMPTY;
        glyph.geometry.width = 0;
        glyph.geometry.x_offset = 0;
      }
      width += glyph.geometry.width;
    }
    run.width = static_cast<double>(width) / PANGO_SCALE;
    x += run.width;
  }
}

bool hasControls(const char* text, int length) {
  for (int i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// The font and colour attributes of the attributes dictionary last seen.
struct ParsedAttributes {
  id dictionary;  // retained
  id font;
  bool fromContext;
  id color;
};
ParsedAttributes lastAttributes;

// A line of `attributed` whose tabs go to the stops of a row in which it starts `origin` points in.
Line* makeLine(CFAttributedStringRef attributed, double origin) {
  static SEL stringSel = sel("string");
  static SEL lengthSel = sel("length");
  static SEL attributesSel = sel("attributesAtIndex:effectiveRange:");
  static SEL objectForKey = sel("objectForKey:");
  static SEL boolValue = sel("boolValue");
  static SEL utf8 = sel("UTF8String");
  id string = msg<id>(asId(attributed), stringSel);
  NSUInteger units = msg<NSUInteger>(string, lengthSel);
  static SEL retain = sel("retain");
  static SEL release = sel("release");
  id font = nil, color = nil;
  bool fromContext = false;
  if (units > 0) {
    id attributes =
        msg<id>(asId(attributed), attributesSel, static_cast<NSUInteger>(0), static_cast<NSRange*>(nullptr));
    if (attributes != lastAttributes.dictionary) {
      msg<void>(lastAttributes.dictionary, release);
      lastAttributes.dictionary = msg<id>(attributes, retain);
      lastAttributes.font = msg<id>(attributes, objectForKey, asId(kCTFontAttributeName));
      id flag = msg<id>(attributes, objectForKey, asId(kCTForegroundColorFromContextAttributeName));
      lastAttributes.fromContext = flag && msg<BOOL>(flag, boolValue);
      lastAttributes.color = msg<id>(attributes, objectForKey, asId(kCTForegroundColorAttributeName));
    }
    font = lastAttributes.font;
    fromContext = lastAttributes.fromContext;
    color = lastAttributes.color;
  }
  FontEntry* entry = fontEntryFor(reinterpret_cast<CTFontRef>(font));
  const char* text = units ? msg<const char*>(string, utf8) : "";
  if (!text) text = "";
  Line* line = new Line{};
  line->text.assign(text);
  line->bytes = static_cast<int>(line->text.size());
  line->units = static_cast<CFIndex>(units);
  line->ascii = line->units == line->bytes;
  line->ascent = entry->ascent;
  line->descent = entry->descent;
  line->leading = entry->leading;
  line->colorFromContext = fromContext;
  if (!line->colorFromContext) brimletColorComponents(reinterpret_cast<CGColorRef>(color), line->color);
  if (line->bytes == 0) return line;
  if (contextFont != entry) {
    pango_context_set_font_description(pangoContext, entry->description);
    contextFont = entry;
  }
  const char* t = line->text.c_str();
  PangoItem* latin = latinItem(entry, t, line->bytes);
  line->simple = latin != nullptr;
  GList* items = nullptr;
  if (latin) {
    items = g_list_prepend(nullptr, latin);
  } else {
    // The paragraph's direction is that of its first strong character, as in a text view.
    // (Pango marks its helper deprecated in favour of PangoLayout's auto
    // direction, which is this same first-strong-character rule.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    PangoDirection base = pango_find_base_dir(t, line->bytes);
#pragma GCC diagnostic pop
    if (base != PANGO_DIRECTION_RTL) base = PANGO_DIRECTION_LTR;
    items = pango_itemize_with_base_dir(pangoContext, base, t, 0, line->bytes, noAttributes, nullptr);
  }
  for (GList* node = items; node; node = node->next) {
    PangoItem* item = static_cast<PangoItem*>(node->data);
    PangoGlyphString* glyphs = pango_glyph_string_new();
    shapeItem(t, line->bytes, item, glyphs);
    double width = static_cast<double>(glyphWidths(glyphs, 0, glyphs->num_glyphs)) / PANGO_SCALE;
    if (item->analysis.level & 1) line->mixed = true;
    line->runs.push_back(Run{item, glyphs, 0, width, {}});
  }
  g_list_free(items);
  if (line->mixed) reorderRuns(line->runs);
  if (!line->simple && hasControls(t, line->bytes)) fixControls(line, origin);
  double x = 0;
  for (Run& run : line->runs) {
    run.x = x;
    x += run.width;
  }
  line->width = x;
  return line;
}

// Builds the per-character geometry of `line` (once).
void buildGeometry(Line* line) {
  if (line->hasGeometry) return;
  line->hasGeometry = true;
  const char* t = line->text.c_str();
  const auto* b = reinterpret_cast<const uint8_t*>(t);
  int chars = line->ascii ? line->bytes
                          : static_cast<int>(countUtf8Characters(b, static_cast<uint64_t>(line->bytes)));
  line->chars = chars;
  line->x.assign(static_cast<size_t>(chars) + 1, 0.0);
  if (!line->ascii) {
    line->unit.resize(static_cast<size_t>(chars) + 1);
    uint32_t u = 0;
    int c = 0;
    for (int i = 0; i < line->bytes && c < chars; ++i) {
      if (isContinuationByte(b[i])) continue;
      line->unit[static_cast<size_t>(c++)] = u;
      u += static_cast<uint32_t>(utf16Length(b + i, 1));
    }
    for (; c <= chars; ++c) line->unit[static_cast<size_t>(c)] = static_cast<uint32_t>(line->units);
  }
  // Logical widths of every run's characters, runs taken in text order.
  std::vector<const Run*> order;
  for (const Run& run : line->runs) order.push_back(&run);
  std::sort(order.begin(), order.end(),
            [](const Run* a, const Run* b) { return a->item->offset < b->item->offset; });
  std::vector<int> widths;
  int c = 0;
  for (const Run* run : order) {
    int n = run->item->num_chars;
    if (n <= 0) continue;
    widths.assign(static_cast<size_t>(n), 0);
    PangoGlyphItem glyphItem{};
    glyphItem.item = run->item;
    glyphItem.glyphs = run->glyphs;
    pango_glyph_item_get_logical_widths(&glyphItem, t, widths.data());
    for (int i = 0; i < n && c < chars; ++i, ++c)
      line->x[static_cast<size_t>(c) + 1] = static_cast<double>(widths[static_cast<size_t>(i)]);
  }
  double sum = 0;
  for (int i = 0; i <= chars; ++i) {
    sum += line->x[static_cast<size_t>(i)];
    line->x[static_cast<size_t>(i)] = sum / PANGO_SCALE;
  }
}

// Pango's break and caret attributes of `line` (geometry built), made once.
const PangoLogAttr* logAttrs(Line* line) {
  if (line->attrs.empty()) {
    line->attrs.resize(static_cast<size_t>(line->chars) + 1);
    pango_get_log_attrs(line->text.c_str(), line->bytes, -1, pango_language_get_default(), line->attrs.data(),
                        line->chars + 1);
  }
  return line->attrs.data();
}

// True when a caret may stand before character `c`.
inline bool caretStop(Line* line, int c) { return line->simple || logAttrs(line)[c].is_cursor_position; }

inline CFIndex unitOfChar(const Line* line, int c) {
  return line->ascii ? c : static_cast<CFIndex>(line->unit[static_cast<size_t>(c)]);
}

// First character whose UTF-16 index is at or after `index` (geometry built).
int charAtOrAfter(const Line* line, CFIndex index) {
  if (index <= 0) return 0;
  if (line->ascii) return static_cast<int>(std::min<CFIndex>(index, line->chars));
  auto it = std::lower_bound(line->unit.begin(), line->unit.end(), static_cast<uint32_t>(index));
  return static_cast<int>(std::min<ptrdiff_t>(it - line->unit.begin(), line->chars));
}

// Character index of byte offset `byte` (a character start), by walking.
int charOfByte(const Line* line, int byte) {
  if (line->ascii) return byte;
  return static_cast<int>(countUtf8Characters(reinterpret_cast<const uint8_t*>(line->text.data()),
                                              static_cast<uint64_t>(std::min(byte, line->bytes))));
}

// Byte offset of UTF-16 index `index` (rounded down to a character start), by walking.
int byteOfUnit(const Line* line, CFIndex index) {
  if (index <= 0) return 0;
  if (line->ascii) return static_cast<int>(std::min<CFIndex>(index, line->bytes));
  return static_cast<int>(utf8BytesOfWholeUtf16Units(reinterpret_cast<const uint8_t*>(line->text.data()),
                                                     static_cast<uint64_t>(line->bytes),
                                                     static_cast<uint64_t>(index)));
}

// The run holding byte `byte` (logical), or null.
const Run* runOfByte(const Line* line, int byte) {
  for (const Run& run : line->runs)
    if (byte >= run.item->offset && byte < run.item->offset + run.item->length) return &run;
  return nullptr;
}

// The glyphs [*first, *last) of the cluster holding byte `index` of `run`'s
// item, and the cluster's bytes [*start, *end) in the item. A run's glyphs
// are in visual order, so the glyphs before *first lie left of the cluster.
void clusterOf(const Run& run, int index, int* first, int* last, int* start, int* end) {
  const PangoGlyphString* glyphs = run.glyphs;
  *start = 0;
  *end = run.item->length;
  for (int i = 0; i < glyphs->num_glyphs; ++i) {
    int c = glyphs->log_clusters[i];
    if (c <= index && c > *start) *start = c;
  }
  for (int i = 0; i < glyphs->num_glyphs; ++i) {
    int c = glyphs->log_clusters[i];
    if (c > *start && c < *end) *end = c;
  }
  *first = -1;
  *last = -1;
  for (int i = 0; i < glyphs->num_glyphs; ++i) {
    if (glyphs->log_clusters[i] != *start) continue;
    if (*first < 0) *first = i;
    *last = i + 1;
  }
}

// Pango's caret queries on one cluster of `run` only, so that its 32-bit x
// stays small however wide the run is; `clusters` receives the cluster's
// log clusters made relative to its start.
PangoGlyphString clusterGlyphs(const Run& run, int first, int last, int start, std::vector<int>& clusters) {
  clusters.resize(static_cast<size_t>(last - first));
  for (int i = first; i < last; ++i)
    clusters[static_cast<size_t>(i - first)] = run.glyphs->log_clusters[i] - start;
  PangoGlyphString part{};
  part.num_glyphs = last - first;
  part.glyphs = run.glyphs->glyphs + first;
  part.log_clusters = clusters.data();
  return part;
}

// x of the leading (or trailing) edge of the character at byte `byte`.
double edgeOf(const Line* line, int byte, bool trailing) {
  const Run* run = runOfByte(line, byte);
  if (!run) return line->width;
  int index = byte - run->item->offset;
  int first, last, start, end;
  clusterOf(*run, index, &first, &last, &start, &end);
  if (first < 0) return run->x;
  std::vector<int> clusters;
  PangoGlyphString part = clusterGlyphs(*run, first, last, start, clusters);
  int x = 0;
  pango_glyph_string_index_to_x(&part, const_cast<char*>(line->text.c_str()) + run->item->offset + start,
                                end - start, const_cast<PangoAnalysis*>(&run->item->analysis), index - start,
                                trailing, &x);
  return run->x + static_cast<double>(glyphWidths(run->glyphs, 0, first) + x) / PANGO_SCALE;
}

// Byte (in `run`'s item) of the character edge nearest `x` points from the
// run's left edge; *trailing is set when it is the character's trailing edge.
int indexAtX(const Line* line, const Run& run, double x, int* trailing) {
  const PangoGlyphString* glyphs = run.glyphs;
  *trailing = 0;
  if (glyphs->num_glyphs == 0) return 0;
  auto target = static_cast<int64_t>(std::llround(x * PANGO_SCALE));
  int64_t before = 0;
  int g = 0;
  while (g + 1 < glyphs->num_glyphs && before + glyphs->glyphs[g].geometry.width <= target)
    before += glyphs->glyphs[g++].geometry.width;
  int first, last, start, end;
  clusterOf(run, glyphs->log_clusters[g], &first, &last, &start, &end);
  std::vector<int> clusters;
  PangoGlyphString part = clusterGlyphs(run, first, last, start, clusters);
  int64_t inCluster = std::clamp<int64_t>(target - glyphWidths(glyphs, 0, first), 0, INT32_MAX);
  int index = 0;
  pango_glyph_string_x_to_index(&part, const_cast<char*>(line->text.c_str()) + run.item->offset + start,
                                end - start, const_cast<PangoAnalysis*>(&run.item->analysis),
                                static_cast<int>(inCluster), &index, trailing);
  return start + index;
}

void drawGlyphs(cairo_t* cr, Run& run, double clipLeft, double clipRight) {
  PangoGlyphString* glyphs = run.glyphs;
  PangoFont* font = run.item->analysis.font;
  // Short runs go whole; long ones only over the glyphs that reach into the clip.
  const int kWhole = 2048;
  if (glyphs->num_glyphs <= kWhole) {
    cairo_move_to(cr, run.x, 0);
    pango_cairo_show_glyph_string(cr, font, glyphs);
    return;
  }
  if (run.marks.empty()) {
    double pos = run.x;
    for (int i = 0; i < glyphs->num_glyphs; ++i) {
      if (i % kMarkStep == 0) run.marks.push_back(pos);
      pos += static_cast<double>(glyphs->glyphs[i].geometry.width) / PANGO_SCALE;
    }
  }
  // A margin of glyph overhang beyond the advances.
  const double margin = 64;
  size_t mark = static_cast<size_t>(std::upper_bound(run.marks.begin(), run.marks.end(), clipLeft - margin) -
                                    run.marks.begin());
  if (mark > 0) --mark;
  int first = -1, last = -1;
  double pos = run.marks[mark], firstX = pos;
  for (int i = static_cast<int>(mark) * kMarkStep; i < glyphs->num_glyphs; ++i) {
    double advance = static_cast<double>(glyphs->glyphs[i].geometry.width) / PANGO_SCALE;
    if (pos > clipRight + margin) break;
    if (pos + advance >= clipLeft - margin) {
      if (first < 0) {
        first = i;
        firstX = pos;
      }
      last = i;
    }
    pos += advance;
  }
  if (first < 0) return;
  PangoGlyphString part{};
  part.num_glyphs = last - first + 1;
  part.glyphs = glyphs->glyphs + first;
  part.log_clusters = glyphs->log_clusters + first;
  cairo_move_to(cr, firstX, 0);
  pango_cairo_show_glyph_string(cr, font, &part);
}

}  // namespace

void installCoreText() {
  if (fontMap) return;
  fontMap = pango_cairo_font_map_new();
  pangoContext = pango_font_map_create_context(fontMap);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(pangoContext, options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(pangoContext, FALSE);
  noAttributes = pango_attr_list_new();
  lineClass = makeHolderClass("BrimletTextLine", destroyLine);
  typesetterClass = makeHolderClass("BrimletTypesetter", destroyTypesetter);
  auto key = [](const char* text) {
    id string = msgs(cls("NSString"), "stringWithUTF8String:", text);
    return reinterpret_cast<CFStringRef>(msgs(string, "retain"));
  };
  // The font key is the one GNUstep's own attributed strings use.
  kCTFontAttributeName = key("NSFont");
  kCTForegroundColorFromContextAttributeName = key("CTForegroundColorFromContext");
  kCTForegroundColorAttributeName = key("CTForegroundColor");
}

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
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcChar8* postscript = nullptr;
    if (match && FcPatternGetString(match, FC_POSTSCRIPT_NAME, 0, &postscript) == FcResultMatch) {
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

CFStringRef CTFontCopyPostScriptName(CTFontRef font) {
  return reinterpret_cast<CFStringRef>(msgs(msgs(asId(font), "fontName"), "retain"));
}

bool CTFontGetGlyphsForCharacters(CTFontRef font, const UniChar* characters, CGGlyph* glyphs, CFIndex count) {
  FontEntry* entry = fontEntryFor(font);
  bool all = true;
  for (CFIndex i = 0; i < count;) {
    uint32_t c = characters[i];
    int width = 1;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && characters[i + 1] >= 0xDC00 &&
        characters[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (characters[i + 1] - 0xDC00u);
      width = 2;
    }
    hb_codepoint_t glyph = 0;
    if (!entry->hb || !hb_font_get_nominal_glyph(entry->hb, c, &glyph) || glyph > 0xFFFF) glyph = 0;
    if (glyph == 0) all = false;
    glyphs[i] = static_cast<CGGlyph>(glyph);
    if (width == 2) glyphs[i + 1] = 0;
    i += width;
  }
  return all;
}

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
  return reinterpret_cast<CTLineRef>(newHolder(lineClass, makeLine(string, 0)));
}

CGFloat CTLineGetOffsetForStringIndex(CTLineRef lineRef, CFIndex charIndex, CGFloat* secondaryOffset) {
  Line* line = lineOf(lineClass, lineRef);
  if (!line) {
    if (secondaryOffset) *secondaryOffset = 0;
    return 0;
  }
  charIndex = std::clamp<CFIndex>(charIndex, 0, line->units);
  if (!line->mixed) {
    buildGeometry(line);
    double x = line->x[static_cast<size_t>(charAtOrAfter(line, charIndex))];
    if (secondaryOffset) *secondaryOffset = x;
    return x;
  }
  // Mixed directions: the primary caret at the leading edge of the character
  // at the index, the secondary at the trailing edge of the one before it.
  int byte = byteOfUnit(line, charIndex);
  const char* t = line->text.c_str();
  int before = byte > 0 ? static_cast<int>(g_utf8_prev_char(t + byte) - t) : -1;
  double primary = byte < line->bytes ? edgeOf(line, byte, false) : edgeOf(line, before, true);
  if (secondaryOffset) *secondaryOffset = before >= 0 ? edgeOf(line, before, true) : primary;
  return primary;
}

CFIndex CTLineGetStringIndexForPosition(CTLineRef lineRef, CGPoint position) {
  Line* line = lineOf(lineClass, lineRef);
  if (!line || line->runs.empty()) return 0;
  double x = position.x;
  buildGeometry(line);
  if (!line->mixed) {
    if (x <= 0) return 0;
    if (x >= line->width) return line->units;
    const std::vector<double>& xs = line->x;
    int c = static_cast<int>(std::upper_bound(xs.begin(), xs.end(), x) - xs.begin()) - 1;
    c = std::clamp(c, 0, line->chars);
    int before = c;
    while (before > 0 && !caretStop(line, before)) --before;
    int after = c + 1;
    while (after < line->chars && !caretStop(line, after)) ++after;
    if (after > line->chars) after = line->chars;
    double middle = (xs[static_cast<size_t>(before)] + xs[static_cast<size_t>(after)]) / 2;
    return unitOfChar(line, x < middle ? before : after);
  }
  // Mixed directions: the run under x (the first or last one beyond the ends).
  const Run* run = &line->runs.front();
  for (const Run& r : line->runs)
    if (x >= r.x) run = &r;
  double inRun = std::clamp(x - run->x, 0.0, run->width);
  int trailing = 0;
  const char* t = line->text.c_str();
  int index = indexAtX(line, *run, inRun, &trailing);
  int byte = std::clamp(run->item->offset + index, 0, line->bytes);
  if (trailing && byte < line->bytes) byte = static_cast<int>(g_utf8_next_char(t + byte) - t);
  int c = charOfByte(line, byte);
  while (c < line->chars && !caretStop(line, c)) ++c;
  return unitOfChar(line, c);
}

CFIndex brimletLineGetXRanges(CTLineRef lineRef, CFRange range, CGFloat* ranges, CFIndex capacity) {
  Line* line = lineOf(lineClass, lineRef);
  if (!line || range.length <= 0 || capacity < 1) return 0;
  CFIndex from = std::clamp<CFIndex>(range.location, 0, line->units);
  CFIndex to = std::clamp<CFIndex>(range.location + range.length, from, line->units);
  if (from == to) return 0;
  if (!line->mixed) {
    buildGeometry(line);
    ranges[0] = line->x[static_cast<size_t>(charAtOrAfter(line, from))];
    ranges[1] = line->x[static_cast<size_t>(charAtOrAfter(line, to))];
    return 1;
  }
  // Runs are in visual order; within one run the range's characters are drawn side by side.
  int a = byteOfUnit(line, from), b = byteOfUnit(line, to);
  const char* t = line->text.c_str();
  CFIndex count = 0;
  for (const Run& run : line->runs) {
    int s = std::max(a, run.item->offset), e = std::min(b, run.item->offset + run.item->length);
    if (s >= e) continue;
    int last = static_cast<int>(g_utf8_prev_char(t + e) - t);
    double x0 = edgeOf(line, s, false), x1 = edgeOf(line, last, true);
    double left = std::min(x0, x1), right = std::max(x0, x1);
    if (count > 0 && std::fabs(ranges[2 * count - 1] - left) < 1e-6) {
      ranges[2 * count - 1] = right;
      continue;
    }
    if (count == capacity) break;
    ranges[2 * count] = left;
    ranges[2 * count + 1] = right;
    ++count;
  }
  return count;
}

double CTLineGetTypographicBounds(CTLineRef lineRef, CGFloat* ascent, CGFloat* descent, CGFloat* leading) {
  Line* line = lineOf(lineClass, lineRef);
  if (ascent) *ascent = line ? line->ascent : 0;
  if (descent) *descent = line ? line->descent : 0;
  if (leading) *leading = line ? line->leading : 0;
  return line ? line->width : 0;
}

void CTLineDraw(CTLineRef lineRef, CGContextRef context) {
  Line* line = lineOf(lineClass, lineRef);
  if (!line) return;
  cairo_t* cr = brimletContextBeginDrawing(context);
  if (!cr) return;
  CGAffineTransform m = brimletContextTextMatrix(context);
  if (!line->runs.empty()) {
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
    cairo_clip_extents(cr, &left, &top, &right, &bottom);
    for (Run& run : line->runs) {
      if (run.x > right + 64) break;
      if (run.x + run.width >= left - 64) drawGlyphs(cr, run, left, right);
    }
    cairo_restore(cr);
  }
  brimletContextSetTextPosition(context, m.tx + m.a * line->width, m.ty + m.b * line->width);
}

CTTypesetterRef CTTypesetterCreateWithAttributedString(CFAttributedStringRef string) {
  if (!string) return nullptr;
  auto* typesetter = new Typesetter{};
  typesetter->attributed = msgs(asId(string), "copy");
  return reinterpret_cast<CTTypesetterRef>(newHolder(typesetterClass, typesetter));
}

CTLineRef CTTypesetterCreateLineWithOffset(CTTypesetterRef typesetterRef, CFRange range, double offset) {
  if (!isHolder(typesetterClass, typesetterRef)) return nullptr;
  auto* typesetter = static_cast<Typesetter*>(holderRecord(typesetterClass, typesetterRef));
  id attributed = typesetter->attributed;
  auto length = static_cast<CFIndex>(msgs<NSUInteger>(attributed, "length"));
  if (range.location < 0 || range.length < 0 || range.location > length) return nullptr;
  if (range.length == 0) range.length = length - range.location;
  if (range.length > length - range.location) return nullptr;
  id part = attributed;
  if (range.location != 0 || range.length != length)
    part = msgs(attributed, "attributedSubstringFromRange:",
                NSRange{static_cast<NSUInteger>(range.location), static_cast<NSUInteger>(range.length)});
  return reinterpret_cast<CTLineRef>(
      newHolder(lineClass, makeLine(reinterpret_cast<CFAttributedStringRef>(part), offset)));
}

namespace {

// The units from `startIndex` of `line` that fit on a row `width` points wide.
CFIndex breakInLine(Line* line, CFIndex startIndex, double width) {
  if (startIndex < 0 || startIndex >= line->units) return 0;
  // Latin text (which has no mandatory breaks) that fits whole needs no analysis.
  if (line->simple && startIndex == 0 && line->width <= width) return line->units;
  buildGeometry(line);
  const PangoLogAttr* attrs = logAttrs(line);
  int start = charAtOrAfter(line, startIndex);
  if (start >= line->chars) return line->units - startIndex;
  double limit = line->x[static_cast<size_t>(start)] + width;
  int lastBreak = -1, lastCluster = -1;
  double ink = line->x[static_cast<size_t>(start)];  // end of the last character that is not white space
  for (int c = start + 1; c <= line->chars; ++c) {
    if (!attrs[c - 1].is_white) ink = line->x[static_cast<size_t>(c)];
    if (ink > limit) break;
    if (attrs[c].is_cursor_position || c == line->chars) lastCluster = c;
    if (c == line->chars || attrs[c].is_line_break) lastBreak = c;
    if (c < line->chars && attrs[c].is_mandatory_break) {
      lastBreak = c;
      break;
    }
  }
  int end = lastBreak > start ? lastBreak : lastCluster > start ? lastCluster : -1;
  if (end < 0) {
    // Not even one cluster fits: the row gets one cluster anyway.
    end = start + 1;
    while (end < line->chars && !attrs[end].is_cursor_position) ++end;
  }
  return unitOfChar(line, end) - startIndex;
}

// Strings up to this many UTF-16 units are laid out whole for breaking; a
// longer one in windows of about as many units, each serving the rows that
// start in it while their breaks lie clear of its end (kBreakContext units,
// for the break rules that look ahead). A row is measured from its own
// start: a window holding a tab serves only the row it starts with.
const CFIndex kWholeTypesetUnits = 8192;
const CFIndex kBreakContext = 32;

bool isLowSurrogateAt(id string, CFIndex index) {
  static SEL characterAtIndex = sel("characterAtIndex:");
  auto unit = msg<unsigned short>(string, characterAtIndex, static_cast<NSUInteger>(index));
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

void layOutWindow(Typesetter* typesetter, CFIndex length, CFIndex start, CFIndex span) {
  static SEL substring = sel("attributedSubstringFromRange:");
  static SEL stringSel = sel("string");
  id text = msg<id>(typesetter->attributed, stringSel);
  CFIndex end = std::min(length, start + span);
  if (end < length && isLowSurrogateAt(text, end)) ++end;
  if (typesetter->window) destroyLine(typesetter->window);
  id pool = msgs(cls("NSAutoreleasePool"), "new");
  id part = msg<id>(typesetter->attributed, substring,
                    NSRange{static_cast<NSUInteger>(start), static_cast<NSUInteger>(end - start)});
  typesetter->window = makeLine(reinterpret_cast<CFAttributedStringRef>(part), 0);
  msgs<void>(pool, "drain");
  typesetter->windowStart = start;
  typesetter->windowEnd = end;
  typesetter->windowTabs = typesetter->window->text.find('\t') != std::string::npos;
}

CFIndex breakInWindow(Typesetter* typesetter, CFIndex length, CFIndex startIndex, double width) {
  CFIndex span = kWholeTypesetUnits;
  for (;;) {
    Line* window = typesetter->window;
    bool usable = window && startIndex >= typesetter->windowStart && startIndex < typesetter->windowEnd &&
                  (!typesetter->windowTabs || startIndex == typesetter->windowStart);
    if (usable) {
      CFIndex fit = breakInLine(window, startIndex - typesetter->windowStart, width);
      if (typesetter->windowEnd == length || startIndex + fit < typesetter->windowEnd - kBreakContext)
        return fit;
      // The row reaches the window's end: a window from the row's start, larger when it started there.
      if (startIndex == typesetter->windowStart) span = 2 * (typesetter->windowEnd - typesetter->windowStart);
    }
    layOutWindow(typesetter, length, startIndex, span);
  }
}

}  // namespace

CFIndex CTTypesetterSuggestLineBreak(CTTypesetterRef typesetterRef, CFIndex startIndex, double width) {
  if (!isHolder(typesetterClass, typesetterRef)) return 0;
  auto* typesetter = static_cast<Typesetter*>(holderRecord(typesetterClass, typesetterRef));
  if (!typesetter->line) {
    auto length = static_cast<CFIndex>(msgs<NSUInteger>(typesetter->attributed, "length"));
    if (length > kWholeTypesetUnits) {
      if (startIndex < 0 || startIndex >= length) return 0;
      return breakInWindow(typesetter, length, startIndex, width);
    }
    typesetter->line = makeLine(reinterpret_cast<CFAttributedStringRef>(typesetter->attributed), 0);
  }
  return breakInLine(typesetter->line, startIndex, width);
}

#endif
