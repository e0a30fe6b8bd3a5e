// The one record of all mutable state of a Brimlet process.
//
// `editor` exists once, with static storage, and starts zeroed except
// `goalX`, which `initEditorState` sets to -1 together with the empty text
// store. Each group below is changed only by the module named beside it.
// Byte offsets are unsigned 64-bit offsets into the UTF-8 text, from 0 to
// textLength(). Platform objects held here are retained by their field.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/frameworks/core_types.h"

enum TextEncoding : int32_t { Utf8 = 0, Windows1254 = 1, Latin1 = 2 };

inline constexpr size_t kPathCapacity = 4096;  // at most 4095 bytes and a NUL

// One primitive edit of an undo group (text/undo).
struct UndoEdit {
  int32_t kind;  // kUndoInsert or kUndoDelete
  uint64_t offset;
  uint8_t* bytes;  // owned; for an insertion null until first undone
  uint64_t length;
};
inline constexpr int32_t kUndoInsert = 0;
inline constexpr int32_t kUndoDelete = 1;

// One undoable step (text/undo).
struct UndoGroup {
  UndoEdit* edits;  // owned
  uint64_t editCount;
  uint64_t editCapacity;  // 0, then 4, doubling
  uint64_t caretBefore;
  uint64_t caretAfter;
};

// A stack of undo groups; the newest is last (text/undo).
struct UndoHistory {
  UndoGroup* entries;  // owned, with every group's memory
  uint64_t count;
  uint64_t capacity;  // 0, then 8, doubling
};

// The character count of one line, kept through edits (text/line_characters).
struct LineChars {
  bool known;
  uint64_t start;  // the line's text is the bytes [start, start + bytes)
  uint64_t bytes;
  uint64_t chars;
};

// Where the stored values of a line table change their high part, the bits
// above its low words (text/line_index).
struct LineHigh {
  uint64_t slot;  // from this slot on, up to the next entry's
  uint64_t high;
};
struct LineHighs {
  LineHigh* entries;  // owned (malloc), `count` of them in order of slot
  uint64_t count;
  uint64_t capacity;
  bool wide;  // false: every start lies below the low words' bound, and no entries
};

// Row start offsets while word wrap is on (display/wrap_table).
struct WrapTable {
  uint64_t count;
  uint64_t* entries;
  uint64_t capacity;   // 0, then 256, doubling
  uint64_t gapStart;   // rows before the gap keep their offsets in place
  uint64_t tailShift;  // added to every stored offset behind the gap
};

// What changed in the text since the rows last caught up with it
// (text/text_change): the bytes [from, to) of today's text replaced bytes
// [from, to + oldLength - textLength()) of the text then, which was
// `oldLength` bytes long; everything around them is as it was. `whole` says
// the text was replaced outright.
struct TextChange {
  bool any;
  bool whole;
  uint64_t from;
  uint64_t to;
  uint64_t oldLength;
};

// Byte ranges whose lines still wait for their rows at the wrap width
// (display/display_rows): the lines whose starts lie in [from[i], to[i]).
// With `hasRest`, one line has its rows up to the row that starts at `rest`,
// which holds the rest of that line until it is wrapped too.
struct WrapPending {
  uint64_t from[2];
  uint64_t to[2];
  uint32_t count;
  bool sliceScheduled;
  bool hasRest;
  uint64_t rest;
};

// Laid-out lines by display row (display/line_layout).
struct LineCache {
  CTLineRef* entries;    // one reference per filled slot
  uint64_t count;        // 0, then 256, doubling
  uint64_t filledStart;  // every slot that holds a line lies in [filledStart, filledEnd)
  uint64_t filledEnd;
};

// A piece of a long row, laid out and measured on its own (display/line_layout).
struct RowPiece {
  uint64_t start;   // bytes from the row's start
  uint64_t length;  // 1 to 2048
  uint64_t hash;    // of its bytes, to find the piece again after an edit
  uint64_t chars;   // characters (bytes outside 0x80-0xBF)
  double width;     // points, once measured
  double origin;    // x in the row at which width and line were made (tabs depend on it)
  CTLineRef line;   // laid out at origin, or null; one reference
  bool measured;
  bool tabs;  // holds a tab
};

// The pieces of one display row longer than the whole-row limit (display/line_layout).
// They cover [0, cutEnd) of the row without gaps, in order.
struct LongRow {
  bool used;
  bool checked;  // row, start, length and bytes known unchanged since the pieces were checked
  uint64_t row;
  uint64_t start;
  uint64_t length;
  uint64_t cutEnd;
  RowPiece* pieces;  // owned
  uint64_t count;
  uint64_t capacity;
  uint64_t lastUse;
  // Every change of the text since the pieces were checked is known: the ones
  // the rows caught up with since then are in `pending`, bytes from the row's
  // start: [from, to) replaced [from, to - shift) of the row as it was (shift
  // modulo 2^64); `start` already follows changes before the row.
  bool tracked;
  bool pendingAny;
  uint64_t pendingFrom;
  uint64_t pendingTo;
  uint64_t pendingShift;
};
inline constexpr uint32_t kLongRowSlots = 128;

// Long rows by recent use, for the attributes they were laid out with (display/line_layout).
struct LongRowCache {
  LongRow rows[kLongRowSlots];
  uint64_t clock;
  CFDictionaryRef attributes;  // retained
};

// The frame bitmap (display/render). Its pixels are kept between frames:
// while `valid`, rows [0, pixelHeight) show the view rectangle (x, y, width,
// height) at `scale` in the colours of `editor.backgroundColor`, `textColor`
// and `selectionColor`, with the selection and marked range recorded here,
// except for the rows [damageFirst, damageEnd) (none when first >= end).
struct FrameBuffer {
  CGContextRef context;  // over `pixels`, pixelWidth x pixelHeight
  uint64_t pixelWidth;
  uint64_t pixelHeight;
  uint8_t* pixels;        // owned (malloc): capacityRows rows of pixelWidth * 4 bytes
  uint64_t capacityRows;  // at least pixelHeight
  bool valid;
  double x, y, width, height;  // view points
  double visibleHeight;        // of the visible rectangle then (height: the part with text)
  double scale;
  uint64_t selStart, selEnd;                    // the selection drawn (equal: none)
  uint64_t markedStart, markedEnd;              // the marked range drawn (equal: none)
  uint64_t announcedSelStart, announcedSelEnd;  // the selection the view was last marked for
  uint64_t damageFirst, damageEnd;
  CGContextRef rowContext;  // one row is drawn here, pixelWidth x rowPixelHeight
  uint64_t rowPixelHeight;
};

// What the document's file was when it was last loaded or saved (files/): its
// identity, modification and change times and size, as stat reports them for
// the path. Save compares them with the file now at the path to notice a change
// made by another program; the change time is there because nobody can set it
// back, so a rewrite whose modification time was restored still shows. `known`
// is false when no file was loaded or saved.
struct FileStamp {
  bool known;
  uint64_t device;
  uint64_t inode;
  int64_t mtimeSeconds;
  int64_t mtimeNanoseconds;
  int64_t ctimeSeconds;
  int64_t ctimeNanoseconds;
  uint64_t size;
};

struct FindQuery;

// The changes since the recovery journal last took them (text/text_change):
// up to kJournalSpans disjoint spans in order, each the bytes [from[i], to[i])
// of today's text, standing for to[i] - from[i] - delta[i] bytes of the text
// as the journal last had it; everything between them is as it was. `whole`
// says the text was replaced outright.
inline constexpr uint32_t kJournalSpans = 8;
struct ChangedSpans {
  uint32_t count;
  bool whole;
  uint64_t from[kJournalSpans];
  uint64_t to[kJournalSpans];
  int64_t delta[kJournalSpans];  // bytes the span grew by
};

// The document's recovery journal (files/journal): what was handed to its
// writer, which owns the file.
struct JournalState {
  bool open;            // a journal file was started, or taken over, for the document
  bool writeScheduled;  // shell/journal_timer: a write waits on the run loop
  bool baseFile;        // the current file's header names the file the document was loaded from
  uint64_t id;          // of the current file's header
  uint64_t sequence;    // of the last record handed over
  uint64_t bytes;       // handed over to the current file, its header included
  uint64_t textLength;  // of the text after the last record
  int64_t retryAt;      // seconds (monotonic clock) before which a failed journal is not started again
};

// The find and replace strip (search/find_bar).
struct FindBar {
  id findField;
  id replaceField;
  id barView;
  id replaceButton;
  id replaceAllButton;
  id matchCaseToggle;
  id wholeWordToggle;
  id regexToggle;
  id countLabel;
  id closeButton;
  bool replaceMode;
  // The count of matches, made in slices on the run loop (search/find_bar):
  // countQuery (owned, null when no count runs) has been counted up to countFrom.
  FindQuery* countQuery;
  uint64_t countFrom;
  uint64_t countTotal;
  uint64_t countBefore;     // matches starting before countSelection
  uint64_t countSelection;  // start of the selection the count is for
  bool countSelectionIsMatch;
};

// The laid-out text of one line number (display/gutter).
struct GutterNumber {
  uint64_t number;  // 1-based; 0 for an empty slot
  CTLineRef line;   // one reference
  double width;     // points
};
inline constexpr uint32_t kGutterNumberSlots = 256;

// View > Line Numbers (display/gutter): the scroll view's vertical ruler,
// showing each text line's number at its first display row. While `shown`,
// the ruler is `width` points wide, enough for `digits` digits of the line
// count (at least 2); hidden, nothing of the window's geometry changes.
struct Gutter {
  bool shown;
  id view;                     // the ruler view (retained), made with the document view
  uint32_t digits;             // of the width applied
  double width;                // points, while shown
  CFDictionaryRef attributes;  // the text attributes numbers and digitWidth were made with (retained)
  double digitWidth;           // the widest digit's advance in those attributes
  GutterNumber numbers[kGutterNumberSlots];  // by number modulo the slot count
  CGContextRef context;                      // the last frame's bitmap, pixelWidth x pixelHeight
  uint64_t pixelWidth;
  uint64_t pixelHeight;
  uint64_t shownHash;  // of what the ruler shows or was last marked to show
  // A press in the ruler (input/gutter_mouse): the text line it went down on,
  // where (window points), whether it extends the selection (Shift) and
  // whether the drag has begun selecting lines.
  uint64_t pressLine;
  CGPoint pressPoint;
  bool pressExtends;
  bool dragSelects;
};

struct EditorState {
  // Text store (text/gap_buffer).
  uint8_t* storage;
  uint64_t capacity;
  uint64_t gapStart;
  uint64_t gapLength;
  uint32_t* lineStarts;  // lineCapacity slots with a gap, the low 32 bits of each
                         // stored start (text/line_index); read through lineStart()
  uint64_t lineCount;
  uint64_t lineCapacity;
  uint64_t lineGapStart;  // lines before it are stored as they are, the rest after the gap
  uint64_t lineGapDelta;  // added to every start stored after the gap
  LineHighs lineHighs;    // the stored starts' high parts
  uint64_t longestLine;
  LineChars lineChars;     // text/line_characters
  bool gapSliceScheduled;  // shell/idle_gap: a slice moving the gaps to the caret waits

  // Selection (text/selection, input/keyboard).
  uint64_t caret;
  uint64_t anchor;
  double goalX;  // points; negative when there is none

  // A drag outside the view (input/mouse): the timer that scrolls on while
  // the button is held (retained, or null) and the pointer's last place in
  // window coordinates.
  id autoscrollTimer;
  CGPoint dragPoint;

  // Marked text of the input method (input/input_method).
  uint64_t markedStart;
  uint64_t markedLength;

  // Document (shell/document_commands, files/).
  char path[kPathCapacity];
  bool hasPath;
  bool modified;  // set through markModified
  TextEncoding encoding;
  FileStamp diskStamp;  // cleared with the path by a reset to an untitled document
  // The change since the journal last took one (text/text_change; taken by files/journal).
  ChangedSpans unjournaled;
  JournalState journal;

  // Window objects (shell/window), made once at start-up.
  id window;
  id scrollView;
  id documentView;
  id statusLabel;
  Class viewClass;

  // Shell flags (shell/).
  bool turkish;
  bool statusBarHidden;
  bool bench;

  // Font and metrics (display/font).
  CTFontRef currentFont;
  CFDictionaryRef textAttributes;
  double lineHeight;
  double baselineOffset;
  double advanceWidth;

  // Layout (display/line_layout, display/display_rows).
  bool wordWrap;
  double wrapWidth;
  WrapTable wrap;
  WrapPending wrapPending;
  TextChange textChange;
  uint64_t rowsLineCount;   // lineCount when the rows last caught up with the text
  uint64_t rowsTextLength;  // textLength() then
  LineCache lineCache;
  LongRowCache longRows;

  // Rendering (display/render).
  CGColorSpaceRef colorSpace;
  CGColorRef backgroundColor;  // the colours of the kept frame (retained), or null
  CGColorRef textColor;
  CGColorRef selectionColor;
  id contentLayer;
  SEL selVisibleRect;
  SEL selBackingScaleFactor;
  SEL selSetContentsScale;
  SEL selSetFrame;
  SEL selSetContents;
  FrameBuffer frame;

  // Caret (display/caret).
  id caretLayer;
  id blinkTimer;
  uint8_t blinkPhase;  // 1 visible, 0 hidden
  bool observersInstalled;

  // Undo (text/undo).
  UndoHistory undoStack;
  UndoHistory redoStack;
  bool undoCoalescing;
  // The text as last loaded or saved is the one after the first savedUndoCount
  // groups of undoStack, unless savedUndoLost (an edit replaced that state).
  uint64_t savedUndoCount;
  bool savedUndoLost;

  // Find bar (search/find_bar).
  FindBar findBar;

  // Line numbers (display/gutter).
  Gutter gutter;

  // Bridging caches (shell/bridging), looked up on first use.
  id stringClass;
  SEL selStringWithUTF8String;
  SEL selAlloc;
  SEL selInitWithBytes;
  SEL selAutorelease;
  SEL selLengthOfBytes;
  SEL selLength;
  SEL selGetBytes;

  // Relay files formed by this process (shell/relay).
  int32_t relayCounter;
};

extern EditorState editor;

// Zeroes `editor`, sets goalX to -1 and gives the text store its empty state
// (64 bytes of gap, one line). Start-up calls it first; tests call it to
// begin from a fresh process state. Frees nothing: call only on a state that
// owns no memory, or after releaseEditorState.
void initEditorState();

// Frees the text store and the undo history so that initEditorState can run
// again (tests). Platform objects are not released.
void releaseEditorState();
