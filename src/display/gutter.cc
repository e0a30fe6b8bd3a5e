#include "display/gutter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "display/caret.h"
#include "display/display_rows.h"
#include "display/render.h"
#include "files/background_load.h"
#include "platform/frameworks/core_animation.h"
#include "platform/frameworks/core_foundation.h"
#include "platform/frameworks/core_graphics.h"
#include "platform/frameworks/core_text.h"
#include "shell/bridging.h"
#include "shell/editor_state.h"
#include "text/gap_buffer.h"

namespace {

constexpr uint32_t kBitmapInfo = 0x2006;  // 32-bit little-endian, the first (alpha) byte skipped
constexpr uint32_t kLeastDigits = 2;

// A line laid out from `text` with the text attributes; owned by the caller.
CTLineRef makeLineOfText(const char* text) {
  CFAttributedStringRef attributed = CFAttributedStringCreate(
      nullptr, reinterpret_cast<CFStringRef>(makeString(text)), editor.textAttributes);
  CTLineRef line = CTLineCreateWithAttributedString(attributed);
  if (attributed) CFRelease(attributed);
  return line;
}

void forgetNumbers() {
  for (GutterNumber& n : editor.gutter.numbers) {
    if (n.line) CFRelease(n.line);
    n = GutterNumber{};
  }
}

// Brings the laid-out numbers and the digit width up to the current font.
void followFont() {
  Gutter& g = editor.gutter;
  if (g.attributes == editor.textAttributes && g.digitWidth > 0) return;
  forgetNumbers();
  if (editor.textAttributes) CFRetain(editor.textAttributes);
  if (g.attributes) CFRelease(g.attributes);
  g.attributes = editor.textAttributes;
  // The widest digit: numbers of one count of digits then never need more room.
  double widest = 0;
  if (CTLineRef digits = makeLineOfText("0123456789")) {
    double before = 0;
    for (CFIndex i = 1; i <= 10; ++i) {
      double after = CTLineGetOffsetForStringIndex(digits, i, nullptr);
      widest = std::max(widest, after - before);
      before = after;
    }
    CFRelease(digits);
  }
  g.digitWidth = widest > 0 ? widest : editor.advanceWidth;
}

// The laid-out text of `number`, kept in the slot of its last byte's worth.
const GutterNumber& numberLine(uint64_t number) {
  GutterNumber& slot = editor.gutter.numbers[number % kGutterNumberSlots];
  if (slot.number == number && slot.line) return slot;
  if (slot.line) CFRelease(slot.line);
  char text[24];
  snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(number));
  slot.line = makeLineOfText(text);
  slot.number = number;
  slot.width = slot.line ? CTLineGetTypographicBounds(slot.line, nullptr, nullptr, nullptr) : 0;
  return slot;
}

// The named system colour as a Core Graphics colour, or null; not owned.
CGColorRef systemColor(const char* name) {
  id color = msgs(cls("NSColor"), name);
  return color ? msgs<CGColorRef>(color, "CGColor") : nullptr;
}

// Where the ruler's top lies in the document view (points down from its top):
// the scroll view tiles the ruler beside the clip view, top to top.
double documentYOfTop() {
  if (!editor.scrollView) return 0;
  return msgs<CGRect>(msgs(editor.scrollView, "contentView"), "bounds").origin.y;
}

// The rows whose bands reach into the ruler's height `height` from document y `top`.
void visibleRows(double top, double height, uint64_t* first, uint64_t* last) {
  uint64_t rows = rowCount();
  *first = rowAtY(top);
  *last = rowAtY(top + height);
  if (*last >= rows) *last = rows - 1;
}

// Calls `use`(row, number) for rows [first, last] with the number each shows
// (0 for none): one look-up of the first row's line, then a byte per row.
template <typename Use>
void forEachNumber(uint64_t first, uint64_t last, Use use) {
  if (!editor.wordWrap) {
    for (uint64_t r = first; r <= last && r >= first; ++r) use(r, r < editor.lineCount ? r + 1 : 0);
    return;
  }
  uint64_t number = gutterNumberOfRow(first);
  uint64_t line = lineOfOffset(std::min(rowStart(first), textLength())) + 1;
  use(first, number);
  for (uint64_t r = first + 1; r <= last && r > first; ++r) {
    uint64_t start = rowStart(r);
    bool begins = start > 0 && start <= textLength() && byteAt(start - 1) == 0x0A;
    use(r, begins ? ++line : 0);
  }
}

// What the ruler shows: its place against the text, its size, the visible
// rows' numbers and the caret's line.
uint64_t shownState(id ruler) {
  uint64_t hash = 1469598103934665603ull;
  auto mix = [&hash](uint64_t value) {
    for (int i = 0; i < 8; ++i) {
      hash ^= (value >> (8 * i)) & 0xFF;
      hash *= 1099511628211ull;
    }
  };
  auto mixDouble = [&mix](double value) {
    uint64_t bits = 0;
    memcpy(&bits, &value, sizeof bits);
    mix(bits);
  };
  double top = documentYOfTop();
  CGRect bounds = msgs<CGRect>(ruler, "bounds");
  mixDouble(top);
  mixDouble(bounds.size.width);
  mixDouble(bounds.size.height);
  mixDouble(editor.lineHeight);
  uint64_t first = 0, last = 0;
  visibleRows(top, bounds.size.height, &first, &last);
  mix(first);
  forEachNumber(first, last, [&mix](uint64_t, uint64_t number) { mix(number); });
  mix(lineOfOffset(editor.caret < textLength() ? editor.caret : textLength()));
  return hash;
}

void layOutAgain() {
  if (editor.wordWrap) {
    rewrapToClipWidth();
  } else {
    updateDocumentSize();
    invalidateAll();
  }
}

}  // namespace

double gutterWidth() { return editor.gutter.shown ? editor.gutter.width : 0; }

uint32_t gutterDigits(uint64_t lines) {
  uint32_t digits = 1;
  for (uint64_t rest = lines; rest >= 10; rest /= 10) ++digits;
  return std::max(digits, kLeastDigits);
}

uint64_t gutterNumberOfRow(uint64_t row) {
  if (!editor.wordWrap) return row < editor.lineCount ? row + 1 : 0;
  if (row >= rowCount()) return 0;
  uint64_t start = rowStart(row);
  if (start > textLength()) return 0;
  uint64_t line = lineOfOffset(start);
  return lineStart(line) == start ? line + 1 : 0;
}

bool fitGutterWidth() {
  Gutter& g = editor.gutter;
  if (!g.shown || !g.view || !editor.scrollView) return false;
  followFont();
  uint32_t digits = gutterDigits(editor.lineCount);
  // While a file loads, its lines are guessed from the part loaded so far, as
  // its rows are: the width the whole file needs comes at once, and it does
  // not narrow again before the load ends.
  uint64_t loaded = 0, total = 0;
  loadProgress(&loaded, &total);
  uint64_t length = textLength();
  if (loadRunning() && length > 0 && total > length) {
    double guess =
        static_cast<double>(editor.lineCount) * static_cast<double>(total) / static_cast<double>(length);
    if (guess < 1.8e19) digits = std::max(digits, gutterDigits(static_cast<uint64_t>(guess)));
    digits = std::max(digits, g.digits);
  }
  double width = std::ceil(kGutterLeftPad + digits * g.digitWidth + kGutterRightPad);
  if (digits == g.digits && width == g.width) return false;
  g.digits = digits;
  g.width = width;
  msgs<void>(g.view, "setRuleThickness:", width);
  msgs<void>(editor.scrollView, "tile");
  refreshGutter(true);
  return true;
}

void setGutterShown(bool shown) {
  Gutter& g = editor.gutter;
  if (g.shown == shown || !g.view || !editor.scrollView) return;
  id scrollView = editor.scrollView;
  g.shown = shown;
  if (shown) {
    g.digits = 0;
    g.width = 0;
    fitGutterWidth();
    msgs<void>(scrollView, "setHasHorizontalRuler:", static_cast<BOOL>(NO));
    msgs<void>(scrollView, "setVerticalRulerView:", g.view);
    msgs<void>(scrollView, "setHasVerticalRuler:", static_cast<BOOL>(YES));
    msgs<void>(scrollView, "setRulersVisible:", static_cast<BOOL>(YES));
  } else {
    msgs<void>(scrollView, "setRulersVisible:", static_cast<BOOL>(NO));
    g.digits = 0;
    g.width = 0;
  }
  msgs<void>(scrollView, "tile");
  layOutAgain();
  id clip = msgs(scrollView, "contentView");
  msgs<void>(scrollView, "reflectScrolledClipView:", clip);
  refreshGutter(true);
  updateCaret();
}

void loadSavedLineNumbers() {
  id defaults = msgs(cls("NSUserDefaults"), "standardUserDefaults");
  if (msgs<BOOL>(defaults, "boolForKey:", makeString(kLineNumbersKey))) setGutterShown(true);
}

void refreshGutter(bool whole) {
  Gutter& g = editor.gutter;
  // An edit the rows have not caught up with: they do so next and ask again.
  if (!g.shown || !g.view || !editor.documentView || editor.textChange.any) return;
  uint64_t state = shownState(g.view);
  if (!whole && state == g.shownHash) return;
  g.shownHash = state;
  msgs<void>(g.view, "setNeedsDisplay:", static_cast<BOOL>(YES));
}

void gutterUpdateLayer(id self, SEL /*cmd*/) {
  Gutter& g = editor.gutter;
  id layer = msgs(self, "layer");
  if (!layer || !editor.documentView) return;
  id pool = msgs(cls("NSAutoreleasePool"), "new");
  followFont();

  CGColorRef background = systemColor("windowBackgroundColor");
  CGColorRef number = systemColor("secondaryLabelColor");
  CGColorRef current = systemColor("textColor");
  CGColorRef made[3] = {};
  int madeCount = 0;
  auto fallback = [&](double r, double gr, double b) {
    CGColorRef color = CGColorCreateGenericRGB(r, gr, b, 1);
    if (color) made[madeCount++] = color;
    return color;
  };
  if (!background) background = fallback(0.965, 0.961, 0.957);
  if (!number) number = fallback(0.365, 0.380, 0.384);
  if (!current) current = fallback(0, 0, 0);
  msgs<void>(layer, "setBackgroundColor:", background);
  msgs<void>(layer, "setOpaque:", static_cast<BOOL>(YES));

  CGRect bounds = msgs<CGRect>(self, "bounds");
  id window = msgs(self, "window");
  double s = window ? msgs<double>(window, "backingScaleFactor") : 1.0;
  if (!(s > 0)) s = 1.0;
  double wPixels = std::round(bounds.size.width * s), hPixels = std::round(bounds.size.height * s);
  do {
    if (!(wPixels >= 1) || !(hPixels >= 1)) {
      msgs<void>(layer, "setContents:", static_cast<id>(nullptr));
      break;
    }
    auto W = static_cast<uint64_t>(wPixels), H = static_cast<uint64_t>(hPixels);
    // The layer lets go of the last image first, so drawing need not copy its pixels.
    msgs<void>(layer, "setContents:", static_cast<id>(nullptr));
    if (!g.context || g.pixelWidth != W || g.pixelHeight != H) {
      if (g.context) CGContextRelease(g.context);
      if (!editor.colorSpace) editor.colorSpace = CGColorSpaceCreateDeviceRGB();
      g.context = CGBitmapContextCreate(nullptr, W, H, 8, 0, editor.colorSpace, kBitmapInfo);
      g.pixelWidth = g.context ? W : 0;
      g.pixelHeight = g.context ? H : 0;
      if (!g.context) break;
    }
    CGContextRef context = g.context;
    CGContextSaveGState(context);
    CGContextTranslateCTM(context, 0, static_cast<double>(H));
    CGContextScaleCTM(context, s, -s);
    CGContextTranslateCTM(context, -bounds.origin.x, -bounds.origin.y);
    CGContextSetFillColorWithColor(context, background);
    CGContextFillRect(context, bounds);
    CGContextSetTextMatrix(context, CGAffineTransformMakeScale(1, -1));

    // The line count, the rows and the caret are read now: a load may still be adding lines.
    double top = documentYOfTop();
    uint64_t first = 0, last = 0;
    visibleRows(top, bounds.size.height, &first, &last);
    uint64_t caretLine = lineOfOffset(editor.caret < textLength() ? editor.caret : textLength()) + 1;
    forEachNumber(first, last, [&](uint64_t r, uint64_t n) {
      if (n == 0) return;
      const GutterNumber& laid = numberLine(n);
      if (!laid.line) return;
      double y = 4 + static_cast<double>(r) * editor.lineHeight - top + editor.baselineOffset;
      CGContextSetFillColorWithColor(context, n == caretLine ? current : number);
      CGContextSetTextPosition(context, bounds.size.width - kGutterRightPad - laid.width, y);
      CTLineDraw(laid.line, context);
    });
    CGContextRestoreGState(context);

    CGImageRef image = CGBitmapContextCreateImage(context);
    msgs<void>(layer, "setContentsScale:", s);
    msgs<void>(layer, "setContents:", reinterpret_cast<id>(image));
    if (image) CGImageRelease(image);
  } while (false);
  g.shownHash = shownState(self);
  for (int i = 0; i < madeCount; ++i) CGColorRelease(made[i]);
  msgs<void>(pool, "drain");
}

void delegateLineNumbers(id /*self*/, SEL /*cmd*/, id sender) {
  setGutterShown(!editor.gutter.shown);
  id defaults = msgs(cls("NSUserDefaults"), "standardUserDefaults");
  msgs<void>(defaults, "setBool:forKey:", static_cast<BOOL>(editor.gutter.shown),
             makeString(kLineNumbersKey));
  // Written now: a process that ends without quitting would lose the choice.
  msgs<BOOL>(defaults, "synchronize");
  if (sender) msgs<void>(sender, "setState:", static_cast<NSInteger>(editor.gutter.shown ? 1 : 0));
}
