// Rows longer than the whole-row limit, laid out piece by piece: caret
// positions, hits, drawn text and selection agree with the same row laid out
// whole, also after edits, and no more than the visible pieces are kept.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "display_fixture.h"
#include "text/selection.h"
#include "text/text_change.h"

namespace {

class DisplayLongRows : public testing::Test {
 protected:
  static void SetUpTestSuite() { startDisplayEditor(); }
  void SetUp() override { showDocument(""); }
  void TearDown() override {
    editor.caret = editor.anchor = 0;
    showDocument("");
  }
};

// A deterministic row of about `length` bytes: words from `alphabet` (UTF-8
// characters) joined by one of `separators`.
std::string makeRow(uint64_t length, const std::vector<std::string>& alphabet,
                    const std::vector<std::string>& separators, uint32_t seed) {
  std::string row;
  uint32_t state = seed;
  auto next = [&state](uint32_t n) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % n;
  };
  while (row.size() < length) {
    uint32_t letters = 1 + next(9);
    for (uint32_t i = 0; i < letters; ++i) row += alphabet[next(static_cast<uint32_t>(alphabet.size()))];
    if (!separators.empty()) row += separators[next(static_cast<uint32_t>(separators.size()))];
  }
  return row;
}

struct RowCase {
  const char* name;
  std::string text;
};

// Rows just above the 4096-byte limit, cut at word starts, after tabs, and
// (without either) between characters, never inside a cluster.
std::vector<RowCase> rowCases() {
  const std::vector<std::string> latin = {"a", "b", "e", "k", "m", "o", "r", "s", "t", "w"};
  const std::vector<std::string> turkish = {"a",        "\xC3\xA7",        "\xC4\x9F", "\xC4\xB1",
                                            "\xC3\xB6", "\xC5\x9F",        "\xC3\xBC", "\xC4\xB0",
                                            "z",        "\xF0\x9F\x98\x80"};
  const std::vector<std::string> marked = {"x", "y", "e\xCC\x81", "o", "\xC3\xA7"};
  return {
      {"words", makeRow(4097 + 3000, latin, {" ", " ", "  "}, 1)},
      {"turkish", makeRow(4097 + 3000, turkish, {" ", ", "}, 2)},
      {"tabs", makeRow(4097 + 3000, latin, {" ", "\t", "\t\t", " \t"}, 3)},
      {"unbroken", makeRow(4097 + 3000, marked, {}, 4)},
      {"just above", std::string(4097, 'q')},
  };
}

// The row's own line, laid out whole.
CTLineRef wholeLine(uint64_t row) { return layoutRow(row); }

CFIndex unitsOf(const std::string& text, uint64_t count) {
  CFIndex units = 0;
  for (uint64_t i = 0; i < count; ++i) {
    auto b = static_cast<uint8_t>(text[i]);
    if ((b & 0xC0) == 0x80) continue;
    units += (b & 0xF8) == 0xF0 ? 2 : 1;
  }
  return units;
}

// Byte offset of every UTF-16 index of `text` (rounded down to a character start).
std::vector<uint64_t> bytesByUnit(const std::string& text) {
  std::vector<uint64_t> bytes;
  for (uint64_t i = 0; i < text.size();) {
    auto b = static_cast<uint8_t>(text[i]);
    uint64_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    bytes.push_back(i);
    if (n == 4) bytes.push_back(i);
    i += n;
  }
  bytes.push_back(text.size());
  return bytes;
}

const LongRow* longRowRecord(uint64_t row) {
  for (const LongRow& r : editor.longRows.rows)
    if (r.used && r.row == row) return &r;
  return nullptr;
}

// Caret x of every character start and the hit at many x agree with the row laid out whole.
void expectSameGeometry(const std::string& text, uint64_t row) {
  uint64_t start = rowStart(row);
  CTLineRef whole = wholeLine(row);
  ASSERT_NE(whole, nullptr);
  int wrong = 0;
  CFIndex units = 0;
  for (uint64_t k = 0; k <= text.size(); ++k) {
    auto b = k < text.size() ? static_cast<uint8_t>(text[k]) : 0;
    if ((b & 0xC0) == 0x80) continue;
    double expected = CTLineGetOffsetForStringIndex(whole, units, nullptr);
    units += (b & 0xF8) == 0xF0 ? 2 : 1;
    double got = prefixWidth(start, k);
    if (got != expected && wrong++ < 5)
      ADD_FAILURE() << "caret x at byte " << k << ": " << got << " vs " << expected;
  }
  double width = CTLineGetTypographicBounds(whole, nullptr, nullptr, nullptr);
  std::vector<uint64_t> byUnit = bytesByUnit(text);
  for (double x = -3; x < width + 20; x += 3.1) {
    auto index = static_cast<size_t>(CTLineGetStringIndexForPosition(whole, CGPoint{x, 0}));
    uint64_t expected = byUnit[std::min(index, byUnit.size() - 1)];
    uint64_t got = offsetForX(row, x);
    if (got != expected && wrong++ < 10)
      ADD_FAILURE() << "hit at x " << x << ": " << got << " vs " << expected;
  }
  EXPECT_EQ(wrong, 0);
}

CGColorRef namedColor(const char* name, double r, double g, double b, std::vector<CGColorRef>& made) {
  id color = msgs(cls("NSColor"), name);
  CGColorRef cg = color ? msgs<CGColorRef>(color, "CGColor") : nullptr;
  if (cg) return cg;
  made.push_back(CGColorCreateGenericRGB(r, g, b, 1));
  return made.back();
}

// Pixels of the last frame's band of `row` unlike the same band drawn with
// the row's whole line and the selection measured on it. The platform rounds
// each glyph to a whole pixel from a start point kept in 1/256 pixel, and
// that start is a piece's start here but elsewhere for the whole line, so a
// glyph lying within 1/512 pixel of a rounding edge may land one pixel over:
// a pixel that matches the reference next to it counts as alike (and the few
// antialiased pixels of such a glyph that still differ are counted). Where two
// pieces meet (view x positions `seams`), the glyphs on either side are
// blended by two drawings instead of one, so the columns there are left out.
int pixelsUnlikeWholeRow(uint64_t row, const std::vector<double>& seams) {
  const FrameBuffer& frame = lastFrame();
  CGRect visible = msgs<CGRect>(editor.documentView, "visibleRect");
  double vx = visible.origin.x, vy = visible.origin.y;
  CGContextRef reference =
      CGBitmapContextCreate(nullptr, frame.pixelWidth, frame.pixelHeight, 8, 0, editor.colorSpace, 0x2006);
  std::vector<CGColorRef> made;
  CGContextTranslateCTM(reference, 0, static_cast<double>(frame.pixelHeight));
  CGContextScaleCTM(reference, 1, -1);
  CGContextTranslateCTM(reference, -vx, -vy);
  CGContextSetFillColorWithColor(reference, namedColor("textBackgroundColor", 1, 1, 1, made));
  CGContextFillRect(reference, makeRect(vx, vy, visible.size.width, static_cast<double>(frame.pixelHeight)));
  double top = rowTop(row);
  CTLineRef whole = wholeLine(row);
  uint64_t rs = rowStart(row);
  std::string text(rowLength(row), '\0');
  copyOut(rs, text.size(), reinterpret_cast<uint8_t*>(text.data()));
  if (editor.caret != editor.anchor) {
    uint64_t a = std::max(std::min(editor.caret, editor.anchor), rs) - rs;
    uint64_t b = std::min(std::max(editor.caret, editor.anchor), rs + text.size()) - rs;
    double x1 = CTLineGetOffsetForStringIndex(whole, unitsOf(text, a), nullptr);
    double x2 = CTLineGetOffsetForStringIndex(whole, unitsOf(text, b), nullptr);
    CGContextSetFillColorWithColor(reference,
                                   namedColor("selectedTextBackgroundColor", 0.7, 0.84, 1.0, made));
    CGContextFillRect(reference, makeRect(x1 + 4, top, x2 - x1, editor.lineHeight));
  }
  CGContextSetTextMatrix(reference, CGAffineTransformMakeScale(1, -1));
  CGContextSetFillColorWithColor(reference, namedColor("textColor", 0, 0, 0, made));
  CGContextSetTextPosition(reference, 4, top + editor.baselineOffset);
  CTLineDraw(whole, reference);
  auto* expected = static_cast<const uint8_t*>(CGBitmapContextGetData(reference));
  size_t stride = CGBitmapContextGetBytesPerRow(reference);
  int different = 0;
  auto want = [&](size_t px, size_t py) {
    uint32_t word = 0;
    memcpy(&word, expected + py * stride + px * 4, 4);
    return word & 0xFFFFFFu;
  };
  for (double y = top; y < top + editor.lineHeight; y += 1) {
    auto py = static_cast<size_t>(y - vy);
    for (size_t px = 1; px + 1 < frame.pixelWidth; ++px) {
      bool seam = false;
      for (double x : seams) seam = seam || std::abs(static_cast<double>(px) + vx - x) <= 3;
      if (seam) continue;
      uint32_t got = rawPixel(px, py);
      different += got != want(px, py) && got != want(px - 1, py) && got != want(px + 1, py);
    }
  }
  for (CGColorRef color : made) CGColorRelease(color);
  CGContextRelease(reference);
  return different;
}

TEST_F(DisplayLongRows, PiecesAgreeWithTheWholeRow) {
  for (const RowCase& c : rowCases()) {
    SCOPED_TRACE(c.name);
    showDocument(c.text + "\nafter");
    expectSameGeometry(c.text, 0);
    const LongRow* record = longRowRecord(0);
    ASSERT_NE(record, nullptr);
    EXPECT_GE(record->count, 2u);
    // Drawn text and a selection across each of the first piece boundaries.
    for (uint64_t i = 1; i < record->count && i < 3; ++i) {
      uint64_t boundary = record->pieces[i].start;
      SCOPED_TRACE(boundary);
      double x = 4 + prefixWidth(0, boundary);
      msgs<void>(editor.documentView, "scrollPoint:", CGPoint{x - 300, 0});
      editor.anchor = boundary >= 9 ? boundary - 9 : 0;
      editor.caret = std::min<uint64_t>(boundary + 9, c.text.size() - 1);
      while (editor.caret < c.text.size() && (static_cast<uint8_t>(c.text[editor.caret]) & 0xC0) == 0x80)
        ++editor.caret;
      while ((static_cast<uint8_t>(c.text[editor.anchor]) & 0xC0) == 0x80) --editor.anchor;
      drawFrame();
      record = longRowRecord(0);
      ASSERT_NE(record, nullptr);
      std::vector<double> seams;
      for (uint64_t j = 1; j < record->count; ++j)
        seams.push_back(4 + prefixWidth(0, record->pieces[j].start));
      // A missing or misplaced piece, or a selection edge off by a pixel, differs in
      // hundreds of pixels; a glyph rasterised from a start 1/512 pixel away in a few.
      EXPECT_LE(pixelsUnlikeWholeRow(0, seams), 4);
    }
    editor.caret = editor.anchor = 0;
  }
}

TEST_F(DisplayLongRows, PiecesFollowEditsAnywhereInTheRow) {
  for (const RowCase& c : rowCases()) {
    SCOPED_TRACE(c.name);
    std::string text = c.text;
    showDocument("before\n" + text + "\nafter");
    expectSameGeometry(text, 1);
    struct Edit {
      double at;  // where in the row, as a fraction of its length
      uint64_t remove;
      std::string insert;
    };
    const Edit edits[] = {
        {0.0, 0, "start "}, {0.5, 3, ""},          {0.3, 0, "\t"},
        {1.0, 0, " end"},   {0.33, 40, "x y\tz "}, {0.8, 0, "wide \xF0\x9F\x98\x80 "},
        {0.1, 1, "\t\t"},
    };
    for (const Edit& e : edits) {
      uint64_t at = static_cast<uint64_t>(e.at * static_cast<double>(text.size()));
      while (at < text.size() && (static_cast<uint8_t>(text[at]) & 0xC0) == 0x80) ++at;
      uint64_t end = std::min<uint64_t>(at + e.remove, text.size());
      while (end < text.size() && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) ++end;
      // Through the editing commands, as typing and deleting do.
      setCaret(7 + at, false);
      setCaret(7 + end, true);
      if (e.insert.empty())
        deleteSelection();
      else
        insertAtCaret(reinterpret_cast<const uint8_t*>(e.insert.data()), e.insert.size());
      text = text.substr(0, at) + e.insert + text.substr(end);
      SCOPED_TRACE(at);
      ASSERT_EQ(rowLength(1), text.size());
      expectSameGeometry(text, 1);
    }
  }
}

// A key in a long row reads the bytes of the pieces it changed, not those of
// the whole row: the pieces away from the edit keep even a hash that no longer
// matches their bytes (spoiled here on purpose), since nothing reads them.
TEST_F(DisplayLongRows, AnEditReadsOnlyThePiecesItTouched) {
  std::string text = rowCases()[2].text + rowCases()[1].text;  // tabs, then Turkish words
  showDocument("before\n" + text + "\nafter");
  prefixWidth(7, text.size());  // every piece cut and measured
  LongRow* record = const_cast<LongRow*>(longRowRecord(1));
  ASSERT_NE(record, nullptr);
  ASSERT_GE(record->count, 5u);
  std::vector<std::pair<uint64_t, uint64_t>> spoiled;  // start, spoiled hash
  for (uint64_t i = 0; i < record->count; ++i) {
    record->pieces[i].hash ^= 1;
    spoiled.emplace_back(record->pieces[i].start, record->pieces[i].hash);
  }
  uint64_t at = record->pieces[2].start + 3;
  while ((static_cast<uint8_t>(text[at]) & 0xC0) == 0x80) ++at;
  setCaret(7 + at, false);
  insertAtCaret(reinterpret_cast<const uint8_t*>("k"), 1);
  text.insert(at, 1, 'k');
  record = const_cast<LongRow*>(longRowRecord(1));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->cutEnd, text.size());
  uint64_t unread = 0;
  for (uint64_t i = 0; i < record->count; ++i) {
    const RowPiece& piece = record->pieces[i];
    uint64_t before = piece.start > at ? piece.start - 1 : piece.start;
    for (const auto& [start, hash] : spoiled) unread += start == before && hash == piece.hash;
  }
  // Only the piece with the new letter (and at most a neighbour) was read again.
  EXPECT_GE(unread + 2, record->count);
  expectSameGeometry(text, 1);
}

// Edits inside the row, before it and over its end, one or two at a time
// before the rows catch up, and a question asked while a change is still
// unseen, or two catch-ups with no question between them: the pieces always
// agree with the row laid out whole.
TEST_F(DisplayLongRows, PiecesFollowRandomEditsExactly) {
  std::string row = rowCases()[1].text;
  std::string text = "before\n" + row + "\nafter";
  showDocument(text);
  prefixWidth(7, row.size());
  std::mt19937 random(11);
  const char* inserts[] = {"a", "\xC4\x9F", "  ", "\t", "x\ty", "\xF0\x9F\x98\x80", "word "};
  auto charStart = [&](uint64_t at) {
    while (at < text.size() && (static_cast<uint8_t>(text[at]) & 0xC0) == 0x80) ++at;
    return at;
  };
  for (int step = 0; step < 24; ++step) {
    int edits = 1 + static_cast<int>(random() % 2);
    for (int e = 0; e < edits; ++e) {
      uint64_t rowStart = text.find('\n') + 1;
      uint64_t rowEnd = text.find('\n', rowStart);
      // Mostly inside the row; now and then in the line before it.
      uint64_t at = random() % 5 == 0 ? random() % rowStart : rowStart + random() % (rowEnd - rowStart + 1);
      at = charStart(at);
      if (random() % 3 == 0 && at < rowEnd) {
        uint64_t end = charStart(std::min<uint64_t>(at + 1 + random() % 30, rowEnd));
        if (at < rowStart) end = std::min<uint64_t>(end, rowStart - 1);
        if (end <= at) continue;
        removeBytes(at, end - at);
        text.erase(at, end - at);
      } else {
        std::string piece = inserts[random() % 7];
        insertBytes(at, reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
        text.insert(at, piece);
      }
    }
    uint64_t rowStart = text.find('\n') + 1;
    uint64_t rowBytes = text.find('\n', rowStart) - rowStart;
    if (step % 6 == 5) prefixWidth(rowStart, rowBytes / 2);  // asked before the rows catch up
    dropCachedRowsFrom(0);
    updateDocumentSize();
    ASSERT_EQ(rowLength(1), rowBytes);
    if (step % 3 == 1) continue;  // the next catch-up joins its change to this one
    if (step % 4 == 3) {
      SCOPED_TRACE(step);
      expectSameGeometry(text.substr(rowStart, rowBytes), 1);
    } else {
      prefixWidth(rowStart, rowBytes);
    }
  }
  const LongRow* record = longRowRecord(1);
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(record->tracked);
}

// The end of a row of megabytes is placed without shaping all of it: only
// the pieces within half a megabyte of the end are measured, the rest count
// as characters times the advance, which in the monospaced default font is
// exactly what measuring them all gives. Caret, hit and drawing agree there.
TEST_F(DisplayLongRows, TheEndOfAHugeRowIsPlacedByMeasuringItsEnd) {
  const std::vector<std::string> words = {"a", "b", "\xC3\xA7", "\xC4\x9F", "k", "\xC5\x9F", "t", "\xC3\xBC"};
  std::string text = makeRow(3 << 20, words, {" ", ", "}, 6);
  showDocument(text + "\nafter");
  double end = prefixWidth(0, text.size());
  const LongRow* record = longRowRecord(0);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->cutEnd, text.size());
  uint64_t measured = 0;
  for (uint64_t i = 0; i < record->count; ++i) measured += record->pieces[i].measured;
  EXPECT_LE(measured * 2048, (512u << 10) + 3 * 2048u);
  EXPECT_GE(measured * 2048, 512u << 10);
  // The caret's x before the last characters, the hit there and the drawn frame.
  uint64_t near = text.size() - 200;
  while ((static_cast<uint8_t>(text[near]) & 0xC0) == 0x80) ++near;
  double x = prefixWidth(0, near);
  EXPECT_EQ(offsetForX(0, x), near);
  EXPECT_EQ(offsetForX(0, end + 10), text.size());
  setCaret(text.size(), false);
  drawFrame();
  // Measured from the start, a quarter megabyte at a time, the end is where it was placed.
  for (uint64_t at = 256 << 10; at < text.size(); at += 256 << 10) prefixWidth(0, at);
  record = longRowRecord(0);
  measured = 0;
  for (uint64_t i = 0; i < record->count; ++i) measured += record->pieces[i].measured;
  EXPECT_EQ(measured, record->count);
  EXPECT_EQ(prefixWidth(0, text.size()), end);
  EXPECT_EQ(prefixWidth(0, near), x);
}

// An edit above a long row moves its pieces along: none is cut, laid out or
// measured again (their widths, spoiled here on purpose, stay as they were),
// and the lines of the visible ones are the same objects. An edit inside the
// row then lays out again only the piece it falls in and at most a neighbour
// (a piece whose line was let go once out of view is no re-layout).
TEST_F(DisplayLongRows, AnEditAboveALongRowShiftsItsPiecesAndReLaysOutNone) {
  const std::vector<std::string> latin = {"a", "b", "e", "k", "m", "o", "r", "s", "t", "w"};
  std::string text = makeRow(20000, latin, {" "}, 7);
  showDocument("above\n" + text + "\nafter");
  prefixWidth(6, text.size());  // every piece cut and measured
  drawFrame();
  LongRow* record = const_cast<LongRow*>(longRowRecord(1));
  ASSERT_NE(record, nullptr);
  ASSERT_GE(record->count, 8u);
  struct Kept {
    uint64_t start, length;
    double width;
    CTLineRef line;
  };
  auto spoil = [&] {
    std::vector<Kept> kept;
    for (uint64_t i = 0; i < record->count; ++i) {
      record->pieces[i].width += 1;
      kept.push_back({record->pieces[i].start, record->pieces[i].length, record->pieces[i].width,
                      record->pieces[i].line});
    }
    return kept;
  };
  // Pieces laid out or measured again since `kept`, found by their place in the row.
  auto relayouts = [&](const std::vector<Kept>& kept, uint64_t at, uint64_t shift) {
    uint64_t count = 0;
    for (uint64_t i = 0; i < record->count; ++i) {
      const RowPiece& piece = record->pieces[i];
      uint64_t old = piece.start > at ? piece.start - shift : piece.start;
      bool same = false;
      for (const Kept& k : kept)
        same |= k.start == old && k.length == piece.length && k.width == piece.width &&
                (!k.line || !piece.line || k.line == piece.line);
      count += !same;
    }
    return count;
  };
  std::vector<Kept> kept = spoil();
  double spoiledWidth = prefixWidth(6, text.size());
  setCaret(2, false);
  insertAtCaret(reinterpret_cast<const uint8_t*>("XYZ"), 3);
  drawFrame();
  ASSERT_EQ(rowStart(1), 9u);
  EXPECT_DOUBLE_EQ(prefixWidth(9, text.size()), spoiledWidth);
  record = const_cast<LongRow*>(longRowRecord(1));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(relayouts(kept, 0, 0), 0u);
  EXPECT_EQ(record->count, kept.size());

  // Inside the row, in its first piece (in view): that piece and at most one more.
  kept = spoil();
  uint64_t at = record->pieces[0].start + 5;
  setCaret(9 + at, false);
  insertAtCaret(reinterpret_cast<const uint8_t*>("q"), 1);
  drawFrame();
  prefixWidth(9, text.size() + 1);
  record = const_cast<LongRow*>(longRowRecord(1));
  ASSERT_NE(record, nullptr);
  uint64_t changed = relayouts(kept, at, 1);
  EXPECT_GE(changed, 1u);
  EXPECT_LE(changed, 2u);
}

TEST_F(DisplayLongRows, OnlyVisiblePiecesKeepALine) {
  const std::vector<std::string> latin = {"a", "b", "e", "k", "m", "o", "r", "s", "t", "w"};
  std::string text = makeRow(1 << 20, latin, {" "}, 5);
  showDocument(text + "\n" + text);
  editor.caret = editor.anchor = 0;
  drawFrame();
  for (uint64_t row = 0; row < 2; ++row) {
    const LongRow* record = longRowRecord(row);
    ASSERT_NE(record, nullptr);
    uint64_t lines = 0;
    for (uint64_t i = 0; i < record->count; ++i) lines += record->pieces[i].line != nullptr;
    EXPECT_EQ(lines, 1u);
    // Pieces are cut only as far as the view reaches.
    EXPECT_LT(record->cutEnd, 8192u);
  }
  // The row's end: every piece measured once, still one kept line.
  double end = prefixWidth(0, text.size());
  msgs<void>(editor.documentView, "scrollPoint:", CGPoint{end - 300, 0});
  drawFrame();
  const LongRow* record = longRowRecord(0);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->cutEnd, text.size());
  uint64_t lines = 0;
  for (uint64_t i = 0; i < record->count; ++i) lines += record->pieces[i].line != nullptr;
  EXPECT_LE(lines, 2u);
  EXPECT_EQ(offsetForX(0, end + 10), text.size());
}

}  // namespace
