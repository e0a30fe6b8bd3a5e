#include "platform/x11/x_selection_reader.h"

#if !defined(__APPLE__)

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <time.h>

#include <cstdlib>
#include <cstring>

namespace {

// A display connection and window of the reader's own, so that its events
// never mix with GNUstep's; opened on first use and kept.
Display* display;
Window window;

bool openReader() {
  if (display) return true;
  display = XOpenDisplay(nullptr);
  if (!display) return false;
  XSetWindowAttributes attributes = {};
  attributes.event_mask = PropertyChangeMask;
  window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent,
                         CWEventMask, &attributes);
  return true;
}

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Waits up to `seconds` for the owner's answer about `selection` (SelectionNotify)
// or for a new value of our `property` (PropertyNotify); false at the limit.
bool waitFor(int type, Atom atom, double seconds, XEvent* event) {
  double deadline = now() + seconds;
  for (;;) {
    while (XPending(display) > 0) {
      XNextEvent(display, event);
      if (type == SelectionNotify && event->type == SelectionNotify &&
          event->xselection.requestor == window && event->xselection.selection == atom)
        return true;
      if (type == PropertyNotify && event->type == PropertyNotify && event->xproperty.window == window &&
          event->xproperty.atom == atom && event->xproperty.state == PropertyNewValue)
        return true;
    }
    double left = deadline - now();
    if (left <= 0) return false;
    pollfd fd = {ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left * 1000) + 1);
  }
}

struct Block {
  uint8_t* data = nullptr;
  uint64_t length = 0;
  uint64_t capacity = 0;
};

bool append(Block& block, const unsigned char* bytes, uint64_t count) {
  if (block.length + count > block.capacity) {
    uint64_t capacity = block.capacity ? block.capacity : 4096;
    while (capacity < block.length + count) capacity *= 2;
    auto* grown = static_cast<uint8_t*>(realloc(block.data, capacity));
    if (!grown) return false;
    block.data = grown;
    block.capacity = capacity;
  }
  if (count) memcpy(block.data + block.length, bytes, count);
  block.length += count;
  return true;
}

// Appends the 8-bit value of our `property` to `block` and deletes the property;
// its type goes to *type. False when the property cannot be read or memory runs out.
bool takeProperty(Atom property, Block& block, Atom* type) {
  constexpr long kPiece = 1 << 20;  // in 32-bit units: 4 MB a request
  long offset = 0;
  for (;;) {
    Atom actual = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, offset, kPiece, False, AnyPropertyType, &actual,
                           &format, &items, &after, &data) != Success)
      return false;
    *type = actual;
    bool kept = format != 8 || append(block, data, items);
    if (data) XFree(data);
    if (!kept) return false;
    offset += static_cast<long>(items / 4);
    if (after == 0 || format != 8) break;
  }
  XDeleteProperty(display, window, property);
  return true;
}

// Latin-1 bytes as UTF-8, in place of the block's contents.
bool latin1ToUtf8(Block& block) {
  Block out;
  for (uint64_t i = 0; i < block.length; ++i) {
    uint8_t b = block.data[i];
    unsigned char pair[2] = {static_cast<unsigned char>(0xC0 | (b >> 6)),
                             static_cast<unsigned char>(0x80 | (b & 0x3F))};
    if (!(b < 0x80 ? append(out, &b, 1) : append(out, pair, 2))) {
      free(out.data);
      return false;
    }
  }
  free(block.data);
  block = out;
  return true;
}

}  // namespace

SelectionRead readSelectionText(const char* name, double seconds, uint8_t** bytes, uint64_t* length) {
  *bytes = nullptr;
  *length = 0;
  if (!openReader()) return SelectionRead::kFailed;
  // Answers to earlier reads that came after their time limit are stale.
  XSync(display, False);
  while (XPending(display) > 0) {
    XEvent stale;
    XNextEvent(display, &stale);
  }
  Atom selection = XInternAtom(display, name, False);
  if (XGetSelectionOwner(display, selection) == None) return SelectionRead::kNoText;
  Atom property = XInternAtom(display, "BRIMLET_SELECTION", False);
  Atom incr = XInternAtom(display, "INCR", False);
  const Atom forms[] = {XInternAtom(display, "UTF8_STRING", False), XA_STRING};
  for (Atom form : forms) {
    XConvertSelection(display, selection, form, property, window, CurrentTime);
    XFlush(display);
    XEvent event;
    if (!waitFor(SelectionNotify, selection, seconds, &event)) return SelectionRead::kTimedOut;
    if (event.xselection.property == None) continue;  // not in this form
    Block text;
    Atom type = None;
    if (!takeProperty(property, text, &type)) {
      free(text.data);
      return SelectionRead::kFailed;
    }
    if (type == incr) {
      // Deleting the property (done) asked for the first piece; an empty piece ends the text.
      text.length = 0;
      for (;;) {
        XFlush(display);
        if (!waitFor(PropertyNotify, property, seconds, &event)) {
          free(text.data);
          return SelectionRead::kTimedOut;
        }
        uint64_t before = text.length;
        if (!takeProperty(property, text, &type)) {
          free(text.data);
          return SelectionRead::kFailed;
        }
        if (text.length == before) break;
      }
      XFlush(display);
    }
    if (form == XA_STRING && !latin1ToUtf8(text)) {
      free(text.data);
      return SelectionRead::kFailed;
    }
    if (!text.data) {
      text.data = static_cast<uint8_t*>(malloc(1));
      if (!text.data) return SelectionRead::kFailed;
    }
    *bytes = text.data;
    *length = text.length;
    return SelectionRead::kText;
  }
  return SelectionRead::kNoText;
}

#endif
