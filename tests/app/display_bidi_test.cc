// Selections in right-to-left and mixed text: the highlight drawn in the
// frame covers exactly the places where the selected characters are drawn,
// checked against Pango's own layout of the same line (its x ranges of the
// same bytes), on Hebrew, Arabic and mixed lines, in short rows and in the
// pieces of a long one; and the keys that highlighted nothing or the
// wrong word.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "display_fixture.h"
#include "input/keyboard.h"

namespace {

class DisplayBidi : public testing::Test {
 protected:
  static void SetUpTestSuite() { startDisplayEditor(); }
  void SetUp() override {
    showDocument("");
    selection = systemRgb("selectedTextBackgroundColor", 0xB3D6FF);
  }
  void TearDown() override { showDocument(""); }
  uint32_t selection = 0;
};

using Ranges = std::vector<std::pair<double, double>>;

// Pango's layout of `text` in the editor's font: the x ranges (points from the
// line's left) of the bytes [from, to), as a text widget draws a selection.
Ranges pangoRanges(const std::string& text, int from, int to) {
  CFStringRef ps = CTFontCopyPostScriptName(editor.currentFont);
  std::string name = utf8(reinterpret_cast<id>(const_cast<void*>(static_cast<const void*>(ps))));
  CFRelease(ps);
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8*>(name.c_str()));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  PangoFontDescription* description = pango_fc_font_description_from_pattern(match, FALSE);
  pango_font_description_set_absolute_size(description, CTFontGetSize(editor.currentFont) * PANGO_SCALE);
  FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  PangoFontMap* map = pango_cairo_font_map_new();
  PangoContext* context = pango_font_map_create_context(map);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(context, FALSE);
  PangoLayout* layout = pango_layout_new(context);
  pango_layout_set_font_description(layout, description);
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
  int* found = nullptr;
  int n = 0;
  pango_layout_line_get_x_ranges(line, from, to, &found, &n);
  Ranges ranges;
  for (int i = 0; i < n; ++i)
    if (found[2 * i + 1] > found[2 * i])
      ranges.emplace_back(static_cast<double>(found[2 * i]) / PANGO_SCALE,
                          static_cast<double>(found[2 * i + 1]) / PANGO_SCALE);
  g_free(found);
  g_object_unref(layout);
  g_object_unref(context);
  g_object_unref(map);
  pango_font_description_free(description);
  return ranges;
}

// Compares the highlight of row `row` in the last frame, column by column
// over the visible width, with `want` (row points; the view adds its 4-point
// inset): inside every range by more than `slack` points it is drawn,
// outside them all by more than `slack` it is not.
void expectHighlight(uint64_t row, const Ranges& want, uint32_t selection, const std::string& label,
                     double slack = 1.5) {
  CGRect visible = msgs<CGRect>(editor.documentView, "visibleRect");
  double y = rowTop(row) + 1;
  int wrong = 0, drawn = 0;
  std::string first;
  for (double x = visible.origin.x + 0.5; x < visible.origin.x + visible.size.width; x += 1) {
    bool lit = framePixel(x, y) == selection || framePixel(x, y + 1) == selection;
    drawn += lit;
    double at = x - 4;
    bool inside = false, near = false;
    for (const auto& r : want) {
      if (at > r.first + slack && at < r.second - slack) inside = true;
      if (at > r.first - slack && at < r.second + slack) near = true;
    }
    if ((inside && !lit) || (!near && lit)) {
      if (!wrong) first = std::to_string(at) + (lit ? " lit" : " dark");
      ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0) << label << ": first wrong column at " << first;
  EXPECT_GT(drawn, 0) << label;
}

}  // namespace

TEST_F(DisplayBidi, HighlightCoversExactlyTheSelectedCharactersAsPangoDrawsThem) {
  struct Case {
    const char* name;
    const char* text;
    int from, to;  // bytes
  } cases[] = {
      {"first Hebrew word in a Latin line", "abc \u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD def", 4,
       12},
      {"Latin into Hebrew", "abc \u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD def", 1, 8},
      {"Hebrew into Latin", "abc \u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD def", 15, 24},
      {"across both directions", "abc \u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD def", 2, 24},
      {"Arabic after a Latin label",
       "Arabic: \u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645", 0, 16},
      {"inside an Arabic word",
       "Arabic: \u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645", 10, 14},
      {"a right-to-left line", "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD", 0, 8},
      {"Latin inside a right-to-left line", "\u05E9\u05DC\u05D5\u05DD abc def \u05E2\u05D5\u05DC\u05DD", 9,
       16},
      {"digits in Hebrew", "\u05E9\u05DC\u05D5\u05DD 123 \u05E2\u05D5\u05DC\u05DD", 8, 12},
  };
  for (const Case& c : cases) {
    showDocument(std::string(c.text) + "\nnext");
    editor.anchor = static_cast<uint64_t>(c.from);
    editor.caret = static_cast<uint64_t>(c.to);
    drawFrame();
    expectHighlight(0, pangoRanges(c.text, c.from, c.to), selection, c.name);
  }
}

// The keys: Home, Right x4, Shift+Right x4 on "abc שלום עולם def"
// highlighted nothing; Shift+Right x12 on "Arabic: مرحبا بالعالم" lit the left
// word instead of "مرحب".
TEST_F(DisplayBidi, RegressionSelectionInRightToLeftTextWasDrawnBetweenTheWrongCarets) {
  struct Case {
    const char* text;
    int rights, shiftRights;
    int from, to;
  } cases[] = {
      {"abc \u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD def", 4, 4, 4, 12},
      {"Arabic: \u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645", 0, 12, 0, 16},
  };
  for (const Case& c : cases) {
    showDocument(c.text);
    runKeyboardCommand("moveToBeginningOfLine:");
    for (int i = 0; i < c.rights; ++i) runKeyboardCommand("moveRight:");
    for (int i = 0; i < c.shiftRights; ++i) runKeyboardCommand("moveRightAndModifySelection:");
    ASSERT_EQ(editor.anchor, static_cast<uint64_t>(c.from));
    ASSERT_EQ(editor.caret, static_cast<uint64_t>(c.to));
    drawFrame();
    expectHighlight(0, pangoRanges(c.text, c.from, c.to), selection, c.text);
  }
}

// A row of more than the piece threshold is drawn in pieces: a selection in
// a mixed stretch far into it is drawn where Pango draws those characters in
// the whole row.
TEST_F(DisplayBidi, HighlightInTheLongRowsPiecesMatchesTheWholeRow) {
  std::string row = repeated("abcdefgh ", 500);  // 4500 bytes of Latin words
  std::string mixed = "abc \u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD def ";
  int at = static_cast<int>(row.size());
  row += mixed + repeated("ijklmnop ", 300);
  ASSERT_GT(row.size(), 4096u);
  const struct {
    const char* name;
    int from, to;
  } cases[] = {
      {"first Hebrew word", at + 4, at + 12},
      {"across both directions", at + 2, at + 26},
      {"from the Latin before into Hebrew", at - 20, at + 8},
  };
  for (const auto& c : cases) {
    showDocument(row + "\nnext");
    editor.anchor = static_cast<uint64_t>(c.from);
    editor.caret = static_cast<uint64_t>(c.to);
    double x = prefixWidth(0, static_cast<uint64_t>(at)) - 200;
    msgs<void>(editor.documentView, "scrollPoint:", CGPoint{x, 0});
    drawFrame();
    expectHighlight(0, pangoRanges(row, c.from, c.to), selection, c.name);
  }
}

// Selections of one direction keep their exact extent: one that ends at a
// line's end paints nothing past its last character, one that runs on over
// the newline adds the half box.
TEST_F(DisplayBidi, SelectionEndingAtTheLineEndPaintsNothingPastItsLastCharacter) {
  for (const char* text : {"MMMM", "\u05E9\u05DC\u05D5\u05DD", "abc \u05E9\u05DC\u05D5\u05DD"}) {
    std::string line = text;
    showDocument(line + "\nMM");
    editor.anchor = 0;
    editor.caret = line.size();
    drawFrame();
    expectHighlight(0, pangoRanges(line, 0, static_cast<int>(line.size())), selection, text);
    double end = 4 + CTLineGetTypographicBounds(layoutRow(0), nullptr, nullptr, nullptr);
    EXPECT_EQ(countPixels(end + 1, rowTop(0), 100, editor.lineHeight, selection), 0) << text;
  }
}
