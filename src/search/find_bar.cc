/*
 * Builds the find and replace strip at the top of the window, lays it out, and turns its buttons,
 * typing and keys into searches on the document. A command reads pattern and options from the
 * controls, or from a pinned state when one is set, compiles them into a query, searches, selects
 * the match and then starts a count. The count keeps its own query and totals in editor.findBar
 * and goes on in slices between events until it is finished, stopped or times out. Showing or
 * hiding the bar also resizes the text area.
 */
#include "search/find_bar.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/caret.h"
#include "display/display_rows.h"
#include "display/render.h"
#include "platform/gnustep/beep.h"
#include "search/find.h"
#include "search/find_query.h"
#include "shell/bridging.h"
#include "shell/editor_state.h"
#include "shell/interface_language.h"
#include "shell/title_status.h"
#include "shell/window.h"
#include "text/gap_buffer.h"
#include "text/line_ends.h"
#include "text/selection.h"

namespace {

// Autoresizing masks of the bar's objects.
constexpr NSUInteger kWidthAndBottomMargin = 10;  // flexible width, flexible bottom margin
constexpr NSUInteger kWidthAndTopMargin = 34;     // flexible width, flexible top margin
constexpr NSUInteger kLeftAndTopMargin = 33;      // flexible left margin, flexible top margin
constexpr NSUInteger kPushButtonBezel = 1;

constexpr NSUInteger kRightMargin = 1;   // flexible left margin
constexpr NSUInteger kSwitchButton = 3;  // a check box
constexpr double kRow = 28;
constexpr double kCountWidth = 110;
constexpr double kCloseWidth = 24;

CGSize contentSize() {
  id content = msg<id>(editor.window, sel("contentView"));
  return msg<CGRect>(content, sel("bounds")).size;
}

// Two rows give 56, the three rows of replace mode 84. layoutFindBar and fitTextAreaToFindBar both
// take the height from here, so that the bar and the text area meet without a gap.
double barHeight(bool withReplace) { return withReplace ? 3 * kRow : 2 * kRow; }

// The width a button needs for its title in the current font, at least `least`.
double fitWidth(id button, double least) {
  // A button that does not exist yet gets its least width, so frames can be worked out while the
  // bar is still being built; layoutFindBar measures again once the buttons are there.
  if (!button) return least;
  CGSize cell = msg<CGSize>(msg<id>(button, sel("cell")), sel("cellSize"));
  return cell.width > least ? cell.width : least;
}

// The frames in the bar's own coordinates (y up) for a content view `w` wide:
// the find row on top (field, count, close), the options row under it, and in
// replace mode the replace row at the bottom. Buttons are as wide as their
// titles need, the fields take the rest.
double closeWidth() { return fitWidth(editor.findBar.closeButton, 24); }
// With w = 800 and a close button 24 wide, the field covers x 8 to 650, the count 654 to 764 and
// the close button 768 to 792. The three frames share these widths, so a change to one has to be
// carried into the others.
CGRect findFieldFrame(double w, double top) {
  return makeRect(8, top - 25, w - 24 - kCountWidth - closeWidth(), 22);
}
CGRect countFrame(double w, double top) {
  return makeRect(w - 12 - kCountWidth - closeWidth(), top - 24, kCountWidth, 20);
}
CGRect closeFrame(double w, double top) { return makeRect(w - 8 - closeWidth(), top - 26, closeWidth(), 24); }
// Each toggle starts 4 after the end of the one before it. At the least width of 146 the three
// start at x 8, 158 and 308; a longer title pushes the later ones to the right.
CGRect toggleFrame(int index, double top) {
  id toggles[] = {editor.findBar.matchCaseToggle, editor.findBar.wholeWordToggle, editor.findBar.regexToggle};
  double x = 8;
  for (int i = 0; i < index; i++) x += fitWidth(toggles[i], 146) + 4;
  return makeRect(x, top - kRow - 24, fitWidth(toggles[index], 146), 22);
}
double replaceAllWidth() { return fitWidth(editor.findBar.replaceAllButton, 88); }
double replaceWidth() { return fitWidth(editor.findBar.replaceButton, 92); }
// With w = 800 and buttons of 92 and 88, the field covers x 8 to 600, Replace 608 to 700 and
// Replace All 704 to 792. The row sits at the bottom of the bar, so its y does not depend on the
// height.
CGRect replaceFieldFrame(double w) { return makeRect(8, 3, w - 28 - replaceAllWidth() - replaceWidth(), 22); }
CGRect replaceButtonFrame(double w) {
  return makeRect(w - 12 - replaceAllWidth() - replaceWidth(), 1, replaceWidth(), 24);
}
CGRect replaceAllButtonFrame(double w) {
  return makeRect(w - 8 - replaceAllWidth(), 1, replaceAllWidth(), 24);
}

// The document view is both target and delegate: the action arrives on Enter, while the delegate
// calls report each edit and keys such as Escape and Shift+Tab.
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

id makeToggle(CGRect frame, const char* title) {
  id toggle = msg<id>(msg<id>(cls("NSButton"), sel("alloc")), sel("initWithFrame:"), frame);
  msg<void>(toggle, sel("setButtonType:"), kSwitchButton);
  msg<void>(toggle, sel("setTitle:"), makeString(title));
  msg<void>(toggle, sel("setAutoresizingMask:"), static_cast<NSUInteger>(32));  // flexible bottom margin
  msg<void>(toggle, sel("setTarget:"), editor.documentView);
  msg<void>(toggle, sel("setAction:"), sel("findOptionsChanged:"));
  return toggle;
}

bool toggleIsOn(id toggle) { return toggle && msg<NSInteger>(toggle, sel("state")) != 0; }

void setHidden(id view, bool hidden) { msg<void>(view, sel("setHidden:"), static_cast<BOOL>(hidden)); }

// The caller frees the result. On null, *length is left as it was.
uint8_t* copyFieldText(id field, uint64_t* length) {
  size_t bytes = 0;
  char* text = copyUtf8(msg<id>(field, sel("stringValue")), &bytes);
  if (!text) return nullptr;
  *length = bytes;
  return reinterpret_cast<uint8_t*>(text);
}

// The selection, as [start, start + length).
uint64_t selectionStart() { return editor.caret < editor.anchor ? editor.caret : editor.anchor; }
// The smaller offset is taken from the larger, as the unsigned difference would wrap otherwise:
// caret 4 and anchor 9 give 5, and so do caret 9 and anchor 4.
uint64_t selectionLength() {
  return editor.caret < editor.anchor ? editor.anchor - editor.caret : editor.caret - editor.anchor;
}

// The bar's background from the named system colours, so that a theme reaches it.
void paintBar() {
  id color = msg<id>(cls("NSColor"), sel("windowBackgroundColor"));
  id layer = msg<id>(editor.findBar.barView, sel("layer"));
  if (color && layer) {
    // A CGColor is a fixed value that does not follow a later theme change, which is why showBar
    // paints again each time the bar is opened.
    msg<void>(layer, sel("setBackgroundColor:"), msg<CGColorRef>(color, sel("CGColor")));
    msg<void>(layer, sel("setOpaque:"), static_cast<BOOL>(YES));
  }
  id label = msg<id>(cls("NSColor"), sel("controlTextColor"));
  if (label) msg<void>(editor.findBar.countLabel, sel("setTextColor:"), label);
}

// The order matters: the bar is laid out before it becomes visible, and made visible before the
// text area is fitted, because fitTextAreaToFindBar gives a hidden bar no room. Selecting the
// field's text at the end lets typing replace the old pattern.
void showBar(bool withReplace) {
  if (!editor.findBar.barView) buildFindBar();
  layoutFindBar(withReplace);
  paintBar();
  setHidden(editor.findBar.barView, false);
  fitTextAreaToFindBar();
  msg<BOOL>(editor.window, sel("makeFirstResponder:"), editor.findBar.findField);
  msg<void>(editor.findBar.findField, sel("selectText:"), static_cast<id>(nullptr));
}

}  // namespace

void buildFindBar() {
  // The bar is built once and then only hidden and shown, so a second call does nothing.
  if (editor.findBar.barView || !editor.window) return;
  CGSize size = contentSize();
  double w = size.width, h = size.height;
  FindBar& bar = editor.findBar;
  // The frames start from the three-row height so that the replace row has its place too; the
  // layout call at the end brings the bar down to two rows.
  double top = barHeight(true);

  bar.barView =
      msg<id>(msg<id>(cls("NSView"), sel("alloc")), sel("initWithFrame:"), makeRect(0, h - top, w, top));
  msg<void>(bar.barView, sel("setAutoresizingMask:"), kWidthAndBottomMargin);
  msg<void>(bar.barView, sel("setWantsLayer:"), static_cast<BOOL>(YES));

  bar.findField =
      makeField(findFieldFrame(w, top), kWidthAndBottomMargin, pick("Bul", "Find"), "findNextAction:");
  bar.replaceField =
      makeField(replaceFieldFrame(w), kWidthAndTopMargin, pick("Değiştir", "Replace"), "replaceAction:");
  setHidden(bar.replaceField, true);
  bar.replaceButton = makeButton(replaceButtonFrame(w), pick("Değiştir", "Replace"), "replaceAction:");
  setHidden(bar.replaceButton, true);
  bar.replaceAllButton =
      makeButton(replaceAllButtonFrame(w), pick("Tümünü Değiştir", "Replace All"), "replaceAllAction:");
  setHidden(bar.replaceAllButton, true);
  bar.matchCaseToggle = makeToggle(toggleFrame(0, top), pick("Büyük/küçük harf", "Match case"));
  // toggleFrame measures the toggles already stored in editor.findBar, so each must be stored
  // before the next one's frame is asked for.
  bar.wholeWordToggle = makeToggle(toggleFrame(1, top), pick("Tam sözcük", "Whole word"));
  bar.regexToggle = makeToggle(toggleFrame(2, top), pick("Düzenli ifade", "Regular expression"));

  bar.countLabel =
      msg<id>(msg<id>(cls("NSTextField"), sel("alloc")), sel("initWithFrame:"), countFrame(w, top));
  msg<void>(bar.countLabel, sel("setEditable:"), static_cast<BOOL>(NO));
  msg<void>(bar.countLabel, sel("setSelectable:"), static_cast<BOOL>(NO));
  msg<void>(bar.countLabel, sel("setBezeled:"), static_cast<BOOL>(NO));
  msg<void>(bar.countLabel, sel("setDrawsBackground:"), static_cast<BOOL>(NO));
  msg<void>(bar.countLabel, sel("setStringValue:"), makeString(""));
  msg<void>(bar.countLabel, sel("setAutoresizingMask:"), static_cast<NSUInteger>(kRightMargin | 32));

  bar.closeButton = makeButton(closeFrame(w, top), "\xC3\x97", "closeFindBarAction:");  // ×
  msg<void>(bar.closeButton, sel("setAutoresizingMask:"), static_cast<NSUInteger>(kRightMargin | 32));
  msg<void>(bar.closeButton, sel("setToolTip:"), makeString(pick("Kapat", "Close")));

  id views[] = {bar.findField,        bar.replaceField,    bar.replaceButton,
                bar.replaceAllButton, bar.matchCaseToggle, bar.wholeWordToggle,
                bar.regexToggle,      bar.countLabel,      bar.closeButton};
  for (id v : views) msg<void>(bar.barView, sel("addSubview:"), v);
  // Tab and Shift+Tab go round the bar's fields and buttons in reading order.
  id order[] = {bar.findField,   bar.matchCaseToggle, bar.wholeWordToggle, bar.regexToggle,
                bar.closeButton, bar.replaceField,    bar.replaceButton,   bar.replaceAllButton};
  // The remainder closes the ring: the last button, at index 7, leads back to the find field at
  // index 0.
  for (size_t i = 0; i < 8; i++) msg<void>(order[i], sel("setNextKeyView:"), order[(i + 1) % 8]);
  msg<void>(msg<id>(editor.window, sel("contentView")), sel("addSubview:"), bar.barView);
  // Widths are now measured from the real buttons, including the close button, which did not exist
  // when the find field and the count label got their first frames.
  layoutFindBar(false);
}

void layoutFindBar(bool withReplace) {
  FindBar& bar = editor.findBar;
  if (!bar.barView) return;
  CGSize size = contentSize();
  double w = size.width, h = size.height;
  double height = barHeight(withReplace);
  // Must be set before the fit at the end, which reads it for the bar's height. Shift+Tab in the
  // find field reads it as well.
  bar.replaceMode = withReplace;
  msg<void>(bar.barView, sel("setFrame:"), makeRect(0, h - height, w, height));
  msg<void>(bar.findField, sel("setFrame:"), findFieldFrame(w, height));
  msg<void>(bar.countLabel, sel("setFrame:"), countFrame(w, height));
  msg<void>(bar.closeButton, sel("setFrame:"), closeFrame(w, height));
  msg<void>(bar.matchCaseToggle, sel("setFrame:"), toggleFrame(0, height));
  msg<void>(bar.wholeWordToggle, sel("setFrame:"), toggleFrame(1, height));
  msg<void>(bar.regexToggle, sel("setFrame:"), toggleFrame(2, height));
  if (withReplace) {
    msg<void>(bar.replaceField, sel("setFrame:"), replaceFieldFrame(w));
    msg<void>(bar.replaceButton, sel("setFrame:"), replaceButtonFrame(w));
    msg<void>(bar.replaceAllButton, sel("setFrame:"), replaceAllButtonFrame(w));
  }
  setHidden(bar.replaceField, !withReplace);
  setHidden(bar.replaceButton, !withReplace);
  setHidden(bar.replaceAllButton, !withReplace);
  // Tab from the close button goes to the replace field only when it is shown.
  msg<void>(bar.closeButton, sel("setNextKeyView:"), withReplace ? bar.replaceField : bar.findField);
  // While the bar is hidden the text area keeps its full height, so there is nothing to fit;
  // showBar does it after unhiding.
  if (!msg<BOOL>(bar.barView, sel("isHidden"))) fitTextAreaToFindBar();
}

void fitTextAreaToFindBar() {
  if (!editor.scrollView || !editor.window) return;
  CGSize size = contentSize();
  double strip = editor.statusBarHidden ? 0 : kStatusStripHeight;
  double bar = 0;
  if (editor.findBar.barView && !msg<BOOL>(editor.findBar.barView, sel("isHidden")))
    bar = barHeight(editor.findBar.replaceMode);
  // The text area lies between the status strip at the bottom and the bar at the top. In a content
  // view 600 high with the status bar hidden, a two-row bar leaves 600 - 0 - 56 = 544.
  CGRect want = makeRect(0, strip, size.width, size.height - strip - bar);
  CGRect now = msg<CGRect>(editor.scrollView, sel("frame"));
  // An unchanged frame ends here, which spares the new document size and the full redraw when the
  // call was only a precaution.
  if (now.origin.y == want.origin.y && now.size.height == want.size.height &&
      now.size.width == want.size.width)
    return;
  msg<void>(editor.scrollView, sel("setFrame:"), want);
  updateDocumentSize();
  invalidateAll();
  updateCaret();
}

namespace {

// The bar's state a queued command runs with instead of the controls', or null.
const FindBarState* pinned = nullptr;

// The extra byte ends the copy with a zero and keeps the allocation above size 0 for an empty
// string. The caller frees it.
uint8_t* copyBytes(const std::string& bytes, uint64_t* length) {
  auto* copy = static_cast<uint8_t*>(malloc(bytes.size() + 1));
  if (!copy) return nullptr;
  memcpy(copy, bytes.data(), bytes.size());
  copy[bytes.size()] = 0;
  *length = bytes.size();
  return copy;
}

// A missing field and a failed copy both read as an empty string.
std::string fieldText(id field) {
  uint64_t length = 0;
  uint8_t* text = field ? copyFieldText(field, &length) : nullptr;
  std::string out(text ? reinterpret_cast<const char*>(text) : "", text ? length : 0);
  free(text);
  return out;
}

}  // namespace

FindBarState captureFindBar() {
  // While a state is pinned, a capture returns a copy of that state, not what the controls show at
  // the moment.
  if (pinned) return *pinned;
  FindBarState state;
  state.built = editor.findBar.findField != nullptr;
  state.pattern = fieldText(editor.findBar.findField);
  state.replacement = fieldText(editor.findBar.replaceField);
  state.options = currentFindOptions();
  return state;
}

// Only the pointer is kept, so the state must stay alive until another call replaces it; null goes
// back to reading the controls.
void pinFindBar(const FindBarState* state) { pinned = state; }

FindOptions currentFindOptions() {
  if (pinned) return pinned->options;
  const FindBar& bar = editor.findBar;
  // A toggle that is not built yet counts as off. The Turkish flag comes from the editor, as the
  // bar has no control for it.
  return FindOptions{toggleIsOn(bar.matchCaseToggle), toggleIsOn(bar.wholeWordToggle),
                     toggleIsOn(bar.regexToggle), editor.turkish};
}

// Null stands for no bar, an empty pattern or a failed copy alike, and *length is set only with a
// result. The caller frees it.
uint8_t* findPattern(uint64_t* length) {
  if (pinned) return pinned->built && !pinned->pattern.empty() ? copyBytes(pinned->pattern, length) : nullptr;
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

// Unlike findPattern, an empty text is a valid result here, since replacing with nothing deletes
// the match. Without a field the length is 0 and the block a single zero byte. The caller frees
// it.
uint8_t* replacementText(uint64_t* length) {
  if (pinned)
    if (uint8_t* text = copyBytes(pinned->replacement, length)) return text;
  uint8_t* text = editor.findBar.replaceField ? copyFieldText(editor.findBar.replaceField, length) : nullptr;
  if (text) return text;
  *length = 0;
  return static_cast<uint8_t*>(calloc(1, 1));
}

namespace {

// The selection a match gives: its edges where a caret may stand (never between
// the CR and LF of a line end, text/line_ends).
void selectMatch(const FindMatch& match) {
  editor.anchor = caretStopAt(match.start);
  // The caret ends behind the match, which is where the next forward search begins.
  setCaret(match.start + match.length, true);
  invalidateAll();
}

// True when the selection is what selecting a match of `query` gives.
bool selectionIsMatch(FindQuery* query) {
  uint64_t start = selectionStart(), end = start + selectionLength();
  if (end == start) return false;
  if (queryMatchesRange(query, start, end - start)) return true;
  // A match that starts on the LF of a CR LF is selected from the CR.
  if (!isCrLfAt(start)) return false;
  // For the text "a", CR, LF, "b" a match of the LF alone starts at 2 but is selected as [1, 3).
  // The search window [2, 3) admits only a match starting at 2, and its end must fall on the
  // selection's end.
  FindMatch m;
  return findQueryForward(query, start + 1, start + 2, &m) == FindResult::Found && m.start == start + 1 &&
         caretStopAt(m.start + m.length) == end;
}

void setCountText(const char* text) {
  if (editor.findBar.countLabel)
    msg<void>(editor.findBar.countLabel, sel("setStringValue:"), makeString(text));
}

// The find field's pattern made into a query with the bar's options. False without a
// pattern, or for a bad one, whose reason then stands in the count label.
bool currentQuery(FindQuery* query) {
  // On true the query belongs to the caller, who releases it or hands it on as startCount does.
  // Without a pattern the count label is left alone, so callers that want it cleared do so
  // themselves.
  uint64_t length = 0;
  uint8_t* pattern = findPattern(&length);
  if (!pattern) {
    memset(query, 0, sizeof *query);
    return false;
  }
  char message[400];
  bool ok = compileFindQuery(query, pattern, length, currentFindOptions(), message, sizeof message);
  free(pattern);
  if (!ok) setCountText(message);
  return ok;
}

const char* timedOutText() { return pick("Arama çok uzun sürdü", "The search took too long"); }

// Releases what the query holds and then its block. The totals stay, so showCount can still read
// them afterwards.
void stopCount() {
  FindBar& bar = editor.findBar;
  if (!bar.countQuery) return;
  releaseFindQuery(bar.countQuery);
  free(bar.countQuery);
  bar.countQuery = nullptr;
}

void showCount() {
  const FindBar& bar = editor.findBar;
  if (bar.countTotal == 0) {
    setCountText(pick("Eşleşme yok", "No matches"));
    return;
  }
  char text[64];
  // With 2 matches before a selected match and 7 in all this shows "3 / 7"; when the selection is
  // no match, just "7". Two 20-digit numbers with the separator take 43 characters, so 64 is
  // enough.
  if (bar.countSelectionIsMatch)
    snprintf(text, sizeof text, "%llu / %llu", static_cast<unsigned long long>(bar.countBefore + 1),
             static_cast<unsigned long long>(bar.countTotal));
  else
    snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(bar.countTotal));
  setCountText(text);
}

// Counts on from countFrom over at most `bytes` of text; true when the count is done.
bool countSome(uint64_t bytes) {
  FindBar& bar = editor.findBar;
  uint64_t end = bar.countFrom + bytes;
  FindMatch m;
  for (;;) {
    FindResult r = findQueryForward(bar.countQuery, bar.countFrom, end, &m);
    // Also reported as done, so that no further slice is queued and the message stays in the
    // label.
    if (r == FindResult::TimedOut) {
      stopCount();
      setCountText(timedOutText());
      return true;
    }
    if (r == FindResult::None) break;
    bar.countTotal++;
    // Counts the matches ahead of the selection as it was when the count began; a selected match
    // starts at or after that offset and is not included.
    if (m.start < bar.countSelection) bar.countBefore++;
    bar.countFrom = m.start + m.length;
  }
  // The length is read afresh for each slice. The query goes first, as only the totals are needed
  // for the label.
  if (end >= textLength()) {
    stopCount();
    showCount();
    return true;
  }
  bar.countFrom = end;
  return false;
}

// 8,388,608 bytes of text per slice; a text no longer than this is counted within startCount
// itself.
constexpr uint64_t kCountSlice = 8u << 20;

// A delay of 0 does not run the slice now but queues it on the run loop, so the current event is
// finished first.
void scheduleCountSlice() {
  msg<void>(editor.documentView, sel("performSelector:withObject:afterDelay:"), sel("findCountSlice:"),
            static_cast<id>(nullptr), 0.0);
}

// Starts counting the matches of the bar's pattern: a small text at once, a large
// one a slice at a time between events, so typing never waits for the count.
void startCount() {
  FindBar& bar = editor.findBar;
  // An earlier count must end first, since its query would be lost when countQuery is set below.
  stopCount();
  if (!bar.countLabel) return;
  FindQuery query;
  if (!currentQuery(&query)) {
    // The query can fail for two reasons. With no pattern the label is cleared; with a bad one it
    // keeps the reason that currentQuery has just put there.
    uint64_t length = 0;
    uint8_t* pattern = findPattern(&length);
    if (!pattern) setCountText("");
    free(pattern);
    return;
  }
  // The struct is copied as it is and whatever it holds passes to the heap copy, so the local
  // query must not be released here; stopCount does that.
  bar.countQuery = static_cast<FindQuery*>(allocOrDie(sizeof(FindQuery)));
  *bar.countQuery = query;
  bar.countFrom = 0;
  bar.countTotal = 0;
  bar.countBefore = 0;
  bar.countSelection = selectionStart();
  // Has to be settled before the first slice, which may finish the count, release the query and
  // show the label using this flag.
  bar.countSelectionIsMatch = selectionIsMatch(bar.countQuery);
  if (countSome(kCountSlice)) return;
  setCountText("\xE2\x80\xA6");  // …
  scheduleCountSlice();
}

}  // namespace

void findNext(bool backward) {
  FindQuery query;
  if (!currentQuery(&query)) {
    platformBeep();
    return;
  }
  FindMatch match{};
  FindResult r;
  if (!backward) {
    // The forward search starts at the caret and, finding nothing, wraps round to offset 0.
    r = findQueryForward(&query, editor.caret, UINT64_MAX, &match);
    if (r == FindResult::None) r = findQueryForward(&query, 0, UINT64_MAX, &match);
  } else {
    // Going backward starts from the selection's start rather than the caret, which would stand
    // behind the match just selected and find it again. The wrap continues from the end of the
    // text.
    r = findQueryBackward(&query, selectionStart(), &match);
    if (r == FindResult::None) r = findQueryBackward(&query, textLength(), &match);
  }
  releaseFindQuery(&query);
  if (r != FindResult::Found) {
    if (r == FindResult::TimedOut) setCountText(timedOutText());
    platformBeep();
    return;
  }
  selectMatch(match);
  startCount();
}

void viewFindAction(id, SEL, id) { showBar(false); }
void viewFindReplaceAction(id, SEL, id) { showBar(true); }
void viewFindNextAction(id, SEL, id) { findNext(false); }
void viewFindPrevAction(id, SEL, id) { findNext(true); }

void viewReplaceAction(id, SEL, id) {
  FindQuery query;
  if (!currentQuery(&query)) {
    platformBeep();
    return;
  }
  // The first press may only find a match: with no match selected nothing is replaced and the
  // search below selects one, which the next press then replaces.
  if (selectionIsMatch(&query)) {
    uint64_t replacementLength = 0;
    uint8_t* replacement = replacementText(&replacementLength);
    // Coalescing is switched off before and after, so that the replacement does not join typing on
    // either side in one undo step.
    editor.undoCoalescing = false;
    if (replacementLength > 0)
      insertAtCaret(replacement, replacementLength);
    else
      deleteSelection();
    editor.undoCoalescing = false;
    free(replacement);
  }
  releaseFindQuery(&query);
  // Compiles its own query from the bar, moves on to the next match and restarts the count; it
  // beeps when none is left.
  findNext(false);
}

void viewReplaceAllAction(id, SEL, id) {
  FindQuery query;
  if (!currentQuery(&query)) {
    platformBeep();
    return;
  }
  uint64_t replacementLength = 0;
  uint8_t* replacement = replacementText(&replacementLength);
  bool timedOut = false;
  // False covers both no match and running out of time, and the text is unchanged in either case;
  // timedOut tells them apart for the label.
  bool replaced = replaceAllQueryMatches(&query, replacement, replacementLength, &timedOut);
  releaseFindQuery(&query);
  free(replacement);
  if (!replaced) {
    if (timedOut) setCountText(timedOutText());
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
  // Counted anew because the replacement can itself contain the pattern: after replacing "a" by
  // "aa" there are more matches than before.
  startCount();
}

void closeFindBar() {
  // Hidden before the fit below, which then gives the bar's room back to the text.
  if (editor.findBar.barView) setHidden(editor.findBar.barView, true);
  stopCount();
  fitTextAreaToFindBar();
  msg<BOOL>(editor.window, sel("makeFirstResponder:"), editor.documentView);
}

void viewCloseFindBarAction(id, SEL, id) { closeFindBar(); }

void viewFindOptionsChanged(id, SEL, id) {
  // The search starts again from the selection with the new options, as if typed.
  searchAsTyped();
}

void searchAsTyped() {
  FindQuery query;
  if (!currentQuery(&query)) {
    stopCount();
    uint64_t length = 0;
    uint8_t* pattern = findPattern(&length);
    if (!pattern) setCountText("");
    free(pattern);
    return;
  }
  FindMatch match{};
  // Starts at the selection's start, not the caret, so a growing pattern can stay on its match:
  // with "fi" selected at [10, 12), adding "n" searches from 10 again and can select [10, 13).
  FindResult r = findQueryForward(&query, selectionStart(), UINT64_MAX, &match);
  if (r == FindResult::None) r = findQueryForward(&query, 0, UINT64_MAX, &match);
  releaseFindQuery(&query);
  if (r == FindResult::TimedOut) {
    // A count still running for the previous pattern would overwrite the message with its own
    // result.
    stopCount();
    setCountText(timedOutText());
    return;
  }
  // Without a match the selection stays where it is and there is no beep while typing; the count
  // then shows that nothing matches.
  if (r == FindResult::Found) selectMatch(match);
  startCount();
}

void viewControlTextDidChange(id, SEL, id notification) {
  id field = notification ? msg<id>(notification, sel("object")) : nullptr;
  // The replace field has the same delegate, but an edit there does not change what is searched
  // for.
  if (field && field == editor.findBar.findField) searchAsTyped();
}

void viewFindCountSlice(id, SEL, id) {
  // A slice queued before the count was stopped still arrives and ends here, without queueing
  // another.
  if (!editor.findBar.countQuery) return;
  if (!countSome(kCountSlice)) scheduleCountSlice();
}

BOOL viewControlTextViewDoCommand(id, SEL, id control, id, SEL command) {
  if (command && sel_isEqual(command, sel("insertBacktab:")) && control) {
    // Shift+Tab in a field: the control before it in the bar's round.
    FindBar& bar = editor.findBar;
    // Before the find field comes the last visible control of the round: Replace All in replace
    // mode, otherwise the close button. The other field, for the replacement, follows the close
    // button.
    id before = control == bar.findField ? (bar.replaceMode ? bar.replaceAllButton : bar.closeButton)
                                         : bar.closeButton;
    msg<BOOL>(editor.window, sel("makeFirstResponder:"), before);
    return YES;
  }
  // NO leaves the command to the field's normal handling; YES marks it as dealt with. Escape
  // arrives as cancelOperation: and closes the bar.
  if (!command || !sel_isEqual(command, sel("cancelOperation:"))) return NO;
  closeFindBar();
  return YES;
}
