#include "platform/x11/x_selection_reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__APPLE__)

#include "platform/objc_msg.h"

// The general pasteboard answers at once: the read ends before this returns.
bool startSelectionRead(const char* name, uint64_t maxBytes, SelectionReadDone done) {
  uint8_t* bytes = nullptr;
  uint64_t length = 0;
  SelectionRead result = readSelectionText(name, 0, maxBytes, &bytes, &length);
  if (done) done(result, bytes, length);
  return true;
}
bool selectionReadPending() { return false; }
uint64_t selectionReadReceived() { return 0; }
void cancelSelectionRead() {}
SelectionRead readSelectionText(const char* name, double, uint64_t maxBytes, uint8_t** bytes,
                                uint64_t* length) {
  *bytes = nullptr;
  *length = 0;
  if (strcmp(name, "CLIPBOARD") != 0) return SelectionRead::kNoText;
  id pasteboard = msg<id>(cls("NSPasteboard"), sel("generalPasteboard"));
  id type = msg<id>(cls("NSString"), sel("stringWithUTF8String:"), "public.utf8-plain-text");
  id data = msg<id>(pasteboard, sel("dataForType:"), type);
  if (!data) return SelectionRead::kNoText;
  uint64_t count = msg<NSUInteger>(data, sel("length"));
  if (count > maxBytes) return SelectionRead::kTooLarge;
  *bytes = static_cast<uint8_t*>(malloc(count ? count : 1));
  if (!*bytes) return SelectionRead::kFailed;
  if (count) memcpy(*bytes, msg<const void*>(data, sel("bytes")), count);
  *length = count;
  return SelectionRead::kText;
}

#else

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/x11/x_selection_connection.h"

namespace {

struct Block {
  uint8_t* data = nullptr;
  uint64_t length = 0;
  uint64_t capacity = 0;
};

enum class Step { kIdle, kAnswer, kPieces };

struct Read {
  Step step = Step::kIdle;
  Atom selection = None;
  Atom property = None;
  int form = 0;  // index into forms()
  uint64_t maxBytes = 0;
  double lastProgress = 0;
  Block text;
  Atom textType = None;  // the type the text came as (STRING: Latin-1, whatever was asked)
  SelectionReadDone done = nullptr;
  // A read waited for by readSelectionText: its end is kept here instead.
  bool waited = false;
  SelectionRead result = SelectionRead::kFailed;
  uint8_t* resultBytes = nullptr;
  uint64_t resultLength = 0;
};
Read read;
unsigned serial;

Atom formAt(int index) { return index == 0 ? selectionAtom("UTF8_STRING") : XA_STRING; }
constexpr int kForms = 2;

// Grows the block to hold `count` more bytes, at most `limit` in all: kText when
// done, kTooLarge past the limit, kFailed when memory runs out.
SelectionRead reserve(Block& block, uint64_t count, uint64_t limit) {
  if (block.length + count > limit) return SelectionRead::kTooLarge;
  if (block.length + count <= block.capacity) return SelectionRead::kText;
  uint64_t capacity = block.capacity ? block.capacity : 4096;
  while (capacity < block.length + count) capacity *= 2;
  auto* grown = static_cast<uint8_t*>(realloc(block.data, capacity));
  if (!grown) return SelectionRead::kFailed;
  block.data = grown;
  block.capacity = capacity;
  return SelectionRead::kText;
}

// Appends the 8-bit value of our property to the text and deletes the property; its
// type goes to *type. kText when done.
SelectionRead takeProperty(Atom* type) {
  Display* display = selectionDisplay();
  constexpr long kPiece = 1 << 20;  // in 32-bit units: 4 MB a request
  long offset = 0;
  SelectionRead outcome = SelectionRead::kText;
  for (;;) {
    Atom actual = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, selectionWindow(), read.property, offset, kPiece, False, AnyPropertyType,
                           &actual, &format, &items, &after, &data) != Success) {
      outcome = SelectionRead::kFailed;
      break;
    }
    *type = actual;
    if (format == 8 && actual != selectionAtom("INCR")) read.textType = actual;
    if (format == 8) {
      outcome = reserve(read.text, items, read.maxBytes);
      if (outcome == SelectionRead::kText && items) {
        memcpy(read.text.data + read.text.length, data, items);
        read.text.length += items;
      }
    } else if (actual == selectionAtom("INCR") && format == 32 && items >= 1 && data) {
      // The owner's lower bound of the whole text.
      uint64_t size = static_cast<uint64_t>(*reinterpret_cast<unsigned long*>(data));
      if (size > read.maxBytes) outcome = SelectionRead::kTooLarge;
    }
    if (data) XFree(data);
    if (outcome != SelectionRead::kText || after == 0 || format != 8) break;
    offset += static_cast<long>(items / 4);
  }
  XDeleteProperty(display, selectionWindow(), read.property);
  return outcome;
}

// Latin-1 bytes as UTF-8, in place of the text.
bool latin1ToUtf8(Block& block) {
  uint64_t high = 0;
  for (uint64_t i = 0; i < block.length; ++i) high += block.data[i] >> 7;
  if (high == 0) return true;
  auto* out = static_cast<uint8_t*>(malloc(block.length + high));
  if (!out) return false;
  uint64_t n = 0;
  for (uint64_t i = 0; i < block.length; ++i) {
    uint8_t b = block.data[i];
    if (b < 0x80) {
      out[n++] = b;
    } else {
      out[n++] = static_cast<uint8_t>(0xC0 | (b >> 6));
      out[n++] = static_cast<uint8_t>(0x80 | (b & 0x3F));
    }
  }
  free(block.data);
  block = Block{out, n, block.length + high};
  return true;
}

void finish(SelectionRead result) {
  uint8_t* bytes = nullptr;
  uint64_t length = 0;
  // Some owners answer a request for UTF-8 with their Latin-1 STRING.
  bool latin1 = read.textType == XA_STRING ||
                (formAt(read.form) == XA_STRING && read.textType != selectionAtom("UTF8_STRING"));
  if (result == SelectionRead::kText && latin1 && !latin1ToUtf8(read.text)) result = SelectionRead::kFailed;
  if (result == SelectionRead::kText) {
    if (!read.text.data) read.text.data = static_cast<uint8_t*>(malloc(1));
    if (read.text.data) {
      bytes = read.text.data;
      length = read.text.length;
      read.text = Block{};
    } else {
      result = SelectionRead::kFailed;
    }
  }
  free(read.text.data);
  read.text = Block{};
  read.step = Step::kIdle;
  if (read.waited) {
    read.result = result;
    read.resultBytes = bytes;
    read.resultLength = length;
    return;
  }
  SelectionReadDone done = read.done;
  read.done = nullptr;
  if (done) done(result, bytes, length);
}

void askForm() {
  XConvertSelection(selectionDisplay(), read.selection, formAt(read.form), read.property, selectionWindow(),
                    CurrentTime);
  read.lastProgress = selectionClock();
  read.step = Step::kAnswer;
  XFlush(selectionDisplay());
}

// Starts asking for the selection `name`: true when the owner was asked; false
// with *result kNoText when it has no owner, kFailed when nothing can be read.
bool begin(const char* name, uint64_t maxBytes, SelectionRead* result) {
  *result = SelectionRead::kFailed;
  if (read.step != Step::kIdle || !openSelectionConnection()) return false;
  dispatchSelectionEvents();
  if (read.step != Step::kIdle) return false;
  read = Read{};
  read.selection = selectionAtom(name);
  read.maxBytes = maxBytes;
  // A property of its own for each read, so that a late answer to one that
  // ended is never taken for this one's.
  read.property = selectionAtom(("BRIMLET_SELECTION_" + std::to_string(serial++ % 8)).c_str());
  if (XGetSelectionOwner(selectionDisplay(), read.selection) == None) {
    *result = SelectionRead::kNoText;
    return false;
  }
  XDeleteProperty(selectionDisplay(), selectionWindow(), read.property);
  askForm();
  scheduleSelectionTick();
  return true;
}

// After the round trips of a start, the events they left in Xlib's queue.
void dispatchAfterStart() {
  if (selectionDisplay()) dispatchSelectionEvents();
}

}  // namespace

bool readerHandleEvent(const XEvent& event) {
  if (read.step == Step::kAnswer && event.type == SelectionNotify &&
      event.xselection.requestor == selectionWindow() && event.xselection.selection == read.selection &&
      event.xselection.target == formAt(read.form)) {
    if (event.xselection.property == None) {
      // Not in this form.
      if (++read.form < kForms)
        askForm();
      else
        finish(SelectionRead::kNoText);
      return true;
    }
    Atom type = None;
    SelectionRead outcome = takeProperty(&type);
    if (outcome != SelectionRead::kText) {
      finish(outcome);
    } else if (type == selectionAtom("INCR")) {
      // Deleting the property (done) asked for the first piece; an empty piece ends the text.
      read.text.length = 0;
      read.step = Step::kPieces;
      read.lastProgress = selectionClock();
      XFlush(selectionDisplay());
    } else {
      finish(SelectionRead::kText);
    }
    return true;
  }
  if (read.step == Step::kPieces && event.type == PropertyNotify &&
      event.xproperty.window == selectionWindow() && event.xproperty.atom == read.property &&
      event.xproperty.state == PropertyNewValue) {
    uint64_t before = read.text.length;
    Atom type = None;
    SelectionRead outcome = takeProperty(&type);
    if (outcome != SelectionRead::kText) {
      finish(outcome);
    } else if (read.text.length == before) {
      finish(SelectionRead::kText);
    } else {
      read.lastProgress = selectionClock();
      XFlush(selectionDisplay());
    }
    return true;
  }
  return false;
}

bool readerTick(double now) {
  if (read.step == Step::kIdle) return false;
  if (now - read.lastProgress > kSelectionStallSeconds)
    finish(read.step == Step::kAnswer ? SelectionRead::kNoAnswer : SelectionRead::kStalled);
  return read.step != Step::kIdle;
}

bool startSelectionRead(const char* name, uint64_t maxBytes, SelectionReadDone done) {
  SelectionRead result;
  if (begin(name, maxBytes, &result)) {
    read.done = done;
    dispatchAfterStart();
    return true;
  }
  if (result != SelectionRead::kNoText) return false;
  if (done) done(result, nullptr, 0);
  return true;
}

bool selectionReadPending() { return read.step != Step::kIdle && !read.waited; }

uint64_t selectionReadReceived() { return read.step == Step::kIdle ? 0 : read.text.length; }

void cancelSelectionRead() {
  if (read.step != Step::kIdle && !read.waited) finish(SelectionRead::kCancelled);
}

SelectionRead readSelectionText(const char* name, double seconds, uint64_t maxBytes, uint8_t** bytes,
                                uint64_t* length) {
  *bytes = nullptr;
  *length = 0;
  SelectionRead result;
  if (!begin(name, maxBytes, &result)) return result;
  read.waited = true;
  double deadline = selectionClock() + seconds;
  while (read.step != Step::kIdle) {
    if (selectionClock() >= deadline) {
      finish(SelectionRead::kStalled);
      break;
    }
    waitOnSelectionConnection(0.05);
    readerTick(selectionClock());
  }
  read.waited = false;
  *bytes = read.resultBytes;
  *length = read.resultLength;
  read.resultBytes = nullptr;
  return read.result;
}

#endif
