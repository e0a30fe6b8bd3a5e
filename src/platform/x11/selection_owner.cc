/*
 * Offers text as the clipboard and the primary selection and serves it to other programs; the
 * Apple build writes to the general pasteboard instead. An offer stores its text or source, then
 * take claims the selection on the shared connection. Events from that connection come in through
 * ownerHandleEvent, which leads requests through answer and convert to sendText, and property
 * deletions to sendNextPiece. Large texts wait in transfers, which ownerTick clears of stalled
 * entries. At exit the clipboard's text is handed to a clipboard manager, if one runs.
 */
#include "platform/x11/selection_owner.h"

#include <cstdlib>
#include <cstring>

#if defined(__APPLE__)

#include "platform/objc_msg.h"

bool offerPrimarySelection(PrimaryTextSource) { return false; }
bool offerPrimaryText(const uint8_t*, uint64_t) { return false; }
void withdrawPrimarySelection() {}
bool holdsPrimarySelection() { return false; }

// The string copies the bytes, so they are freed at once, whether or not it could be made; it
// comes out nil when they are not valid UTF-8.
bool offerClipboardText(uint8_t* bytes, uint64_t length) {
  id string = msg<id>(msg<id>(cls("NSString"), sel("alloc")), sel("initWithBytes:length:encoding:"), bytes,
                      static_cast<NSUInteger>(length), NSUTF8StringEncoding);
  free(bytes);
  if (!string) return false;
  id pasteboard = msg<id>(cls("NSPasteboard"), sel("generalPasteboard"));
  // The pasteboard must be cleared before writing: that makes this process its owner and drops the
  // earlier contents.
  msg<NSInteger>(pasteboard, sel("clearContents"));
  id type = msg<id>(cls("NSString"), sel("stringWithUTF8String:"), "public.utf8-plain-text");
  BOOL done = msg<BOOL>(pasteboard, sel("setString:forType:"), string, type);
  msg<void>(string, sel("release"));
  return done;
}
bool holdsClipboard() { return false; }
uint8_t* copyOwnSelectionText(bool, uint64_t* length) {
  *length = 0;
  return nullptr;
}
bool handClipboardToManager(double, double) { return false; }
uint64_t selectionTransfersUnderWay() { return 0; }

#else

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/x11/x_selection_connection.h"
#include "text/utf8.h"

namespace {

// A requestor that takes no piece for this long is given up.
constexpr double kTransferStallSeconds = 5.0;
// At most this many transfers at once; a further one drops the oldest.
constexpr size_t kMaxTransfers = 16;
// Texts up to this size go in one property, larger ones in pieces of it.
constexpr uint64_t kPieceLimit = 1 << 20;

// Owns its block and frees it with the last SharedText. An offer and its transfers share one Text,
// so a new Copy can replace the clipboard while an older text is still being sent. Copying a Text
// by value would free the block twice.
struct Text {
  uint8_t* bytes = nullptr;  // malloc'd
  uint64_t length = 0;
  ~Text() { free(bytes); }
};
using SharedText = std::shared_ptr<const Text>;

SharedText makeText(uint8_t* bytes, uint64_t length) {
  auto text = std::make_shared<Text>();
  text->bytes = bytes;
  text->length = length;
  return text;
}

// The offering functions set either source or text and clear the other; textOf prefers text when
// it is there.
struct Offer {
  Atom selection = None;
  bool held = false;
  Time since = CurrentTime;
  PrimaryTextSource source = nullptr;  // PRIMARY from the document: asked at each request
  SharedText text;                     // CLIPBOARD, and PRIMARY of a field: fixed
};
Offer primary, clipboard;

// A large text on its way to one requestor, a piece each time it deletes the property.
struct Transfer {
  Window requestor;
  Atom property;
  Atom type;
  SharedText text;
  // Bytes already written; the transfer is over only after an empty piece has followed the last of
  // them.
  uint64_t sent;
  double lastActivity;
};
std::vector<Transfer> transfers;

// The clipboard manager's answer at exit.
bool handoffAnswered;
bool handoffTaken;
// Moved on by each request and each piece sent, so that the hand-over at exit can tell a busy
// clipboard manager from a silent one.
double lastRequestServed;

Atom atom(const char* name) { return selectionAtom(name); }

uint64_t pieceBytes() {
  Display* display = selectionDisplay();
  // Both calls count in units of four bytes, and the first gives 0 when the server lacks big
  // requests. With 65535 units the limit is 262140 - 1024 = 261116 bytes, the 1024 leaving room
  // for the rest of the request; with 4194303 units kPieceLimit caps it at 1048576.
  long units = XExtendedMaxRequestSize(display);
  if (units == 0) units = XMaxRequestSize(display);
  uint64_t limit = static_cast<uint64_t>(units) * 4 - 1024;
  return std::min(limit, kPieceLimit);
}

// The text's Latin-1 form (STRING), a character outside Latin-1 as "?".
SharedText latin1Of(const Text& text) {
  // The input length is enough: each step reads at least one byte and writes exactly one. The two
  // bytes of "é" become E9, the three of "€" become one "?". At least one byte is allocated, since
  // malloc(0) may return null and would look like a failure.
  auto* out = static_cast<uint8_t*>(malloc(text.length ? text.length : 1));
  if (!out) return nullptr;
  uint64_t n = 0;
  for (uint64_t i = 0; i < text.length;) {
    uint32_t code = 0;
    uint32_t size = decodeUtf8Char(text.bytes, text.length, i, &code);
    // A byte that does not decode is replaced on its own and the scan resumes at the next one, so
    // the loop always moves on.
    if (size == 0) {
      code = '?';
      size = 1;
    }
    out[n++] = code <= 0xFF ? static_cast<uint8_t>(code) : '?';
    i += size;
  }
  return makeText(out, n);
}

// The text the offer holds now; null for none.
SharedText textOf(const Offer& offer) {
  if (offer.text) return offer.text;
  if (!offer.source) return nullptr;
  uint64_t length = 0;
  // Called anew for each target asked for, so a paste gets the selection as it stands at that
  // moment. The block it returns passes to the Text.
  uint8_t* bytes = offer.source(&length);
  if (!bytes) return nullptr;
  return makeText(bytes, length);
}

void notify(const XSelectionRequestEvent& request, Atom property) {
  XEvent reply = {};
  reply.xselection.type = SelectionNotify;
  reply.xselection.display = selectionDisplay();
  reply.xselection.requestor = request.requestor;
  reply.xselection.selection = request.selection;
  reply.xselection.target = request.target;
  reply.xselection.property = property;
  reply.xselection.time = request.time;
  XSendEvent(selectionDisplay(), request.requestor, False, 0, &reply);
}

// Another program's window whose events we follow for a transfer (never our own,
// whose mask the reader needs).
void watchRequestor(Window requestor, bool on) {
  if (requestor == selectionWindow()) return;
  if (!on) {
    // A requestor may have several transfers into different properties; its events are needed
    // until the last one ends.
    for (const Transfer& t : transfers)
      if (t.requestor == requestor) return;
  }
  XSelectInput(selectionDisplay(), requestor, on ? PropertyChangeMask | StructureNotifyMask : NoEventMask);
}

void endTransfer(size_t index) {
  // Read before the erase, which invalidates the entry. The erase in turn must come before
  // watchRequestor, or the search there would find this very transfer and keep the events on.
  Window requestor = transfers[index].requestor;
  transfers.erase(transfers.begin() + static_cast<long>(index));
  watchRequestor(requestor, false);
}

// Puts `text` into the requestor's property as `type`, in pieces when large.
void sendText(Window requestor, Atom property, Atom type, SharedText text) {
  Display* display = selectionDisplay();
  if (text->length <= pieceBytes()) {
    XChangeProperty(display, requestor, property, type, 8, PropModeReplace, text->bytes,
                    static_cast<int>(text->length));
    return;
  }
  // A new transfer into the same property replaces one that stalled there.
  for (size_t i = 0; i < transfers.size(); ++i)
    if (transfers[i].requestor == requestor && transfers[i].property == property) {
      endTransfer(i);
      break;
    }
  // Entries are appended and erased in order, so index 0 is the transfer that started first.
  if (transfers.size() >= kMaxTransfers) endTransfer(0);
  transfers.push_back(Transfer{requestor, property, type, std::move(text), 0, selectionClock()});
  // Selected before the INCR property is written, so that its deletion, which calls for the first
  // piece, is not missed.
  watchRequestor(requestor, true);
  // Format 32 data is passed to Xlib as an array of long but carries 32 bits per item. A text of 3
  // GiB is therefore announced as 2147483647 bytes; the pieces still carry all of it.
  long size = static_cast<long>(std::min<uint64_t>(transfers.back().text->length, 0x7FFFFFFF));
  XChangeProperty(display, requestor, property, atom("INCR"), 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&size), 1);
  // The tick is what drops this transfer if the requestor falls silent without closing its window.
  scheduleSelectionTick();
}

// Answers one target into `property`; false when the offer has nothing for it.
bool convert(const Offer& offer, Window requestor, Atom target, Atom property) {
  Display* display = selectionDisplay();
  if (target == atom("TARGETS")) {
    Atom targets[] = {atom("TARGETS"),
                      atom("TIMESTAMP"),
                      atom("MULTIPLE"),
                      atom("UTF8_STRING"),
                      atom("text/plain;charset=utf-8"),
                      XA_STRING};
    XChangeProperty(display, requestor, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(targets), 6);
    return true;
  }
  if (target == atom("TIMESTAMP")) {
    long since = static_cast<long>(offer.since);
    XChangeProperty(display, requestor, property, XA_INTEGER, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&since), 1);
    return true;
  }
  if (target == atom("UTF8_STRING") || target == atom("text/plain;charset=utf-8") || target == XA_STRING) {
    // The local reference keeps the text alive through sendText, even if the offer changes
    // afterwards.
    SharedText text = textOf(offer);
    if (text && target == XA_STRING) text = latin1Of(*text);
    if (!text) return false;
    sendText(requestor, property, target, std::move(text));
    return true;
  }
  return false;
}

void answer(const XSelectionRequestEvent& request) {
  lastRequestServed = selectionClock();
  Offer* offer = request.selection == XA_PRIMARY          ? &primary
                 : request.selection == atom("CLIPBOARD") ? &clipboard
                                                          : nullptr;
  // With an offer made at 5000, a request stamped 4990 is refused and one stamped 5000 is served.
  // CurrentTime carries no usable time and is let through.
  bool current = offer && offer->held && (request.time == CurrentTime || request.time >= offer->since);
  Atom property = request.property != None ? request.property : request.target;  // obsolete requestors
  if (!current) {
    notify(request, None);
    return;
  }
  if (request.target == atom("MULTIPLE")) {
    // Pairs of target and property; a pair that cannot be answered gets None.
    if (request.property == None) {
      notify(request, None);
      return;
    }
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(selectionDisplay(), request.requestor, request.property, 0, 1024, False,
                           AnyPropertyType, &type, &format, &items, &after, &data) != Success ||
        !data || format != 32) {
      if (data) XFree(data);
      notify(request, None);
      return;
    }
    // Answered in place: failed pairs get None, then the whole list is written back for the
    // requestor to read. A last atom without a partner is skipped, so 5 items give two pairs. A
    // nested MULTIPLE fails too, because convert does not know that target.
    auto* pairs = reinterpret_cast<Atom*>(data);
    for (unsigned long i = 0; i + 1 < items; i += 2)
      if (pairs[i + 1] == None || !convert(*offer, request.requestor, pairs[i], pairs[i + 1]))
        pairs[i + 1] = None;
    XChangeProperty(selectionDisplay(), request.requestor, request.property, type, 32, PropModeReplace, data,
                    static_cast<int>(items));
    XFree(data);
    notify(request, request.property);
    return;
  }
  notify(request, convert(*offer, request.requestor, request.target, property) ? property : None);
}

// The requestor took a piece (deleted the property): the next, or the empty end.
void sendNextPiece(size_t index) {
  Transfer& t = transfers[index];
  // With a limit of 1048576, a text of 2500000 bytes goes as 1048576, 1048576 and 402848 bytes,
  // then as 0 bytes, which tells the requestor that the text is complete.
  uint64_t count = std::min(t.text->length - t.sent, pieceBytes());
  XChangeProperty(selectionDisplay(), t.requestor, t.property, t.type, 8, PropModeReplace,
                  t.text->bytes + t.sent, static_cast<int>(count));
  t.sent += count;
  t.lastActivity = selectionClock();
  lastRequestServed = t.lastActivity;
  // Has to stay last: endTransfer erases the entry that t refers to.
  if (count == 0) endTransfer(index);
}

// The caller fills in text or source first, because the dispatch below may already answer requests
// for the new offer. The result is read back from the server, as XSetSelectionOwner reports
// nothing.
bool take(Offer& offer, const char* name) {
  if (!openSelectionConnection()) return false;
  Display* display = selectionDisplay();
  Atom selection = atom(name);
  offer.selection = selection;
  offer.since = selectionServerTime();
  XSetSelectionOwner(display, selection, selectionWindow(), offer.since);
  offer.held = XGetSelectionOwner(display, selection) == selectionWindow();
  dispatchSelectionEvents();
  return offer.held;
}

void refresh(Offer& offer) {
  if (offer.held) dispatchSelectionEvents();
}

}  // namespace

// True means the event is used up; false passes it on to readerHandleEvent.
bool ownerHandleEvent(const XEvent& event) {
  if (event.type == SelectionClear) {
    // Also sent for our own withdrawal, and it may arrive after a new offer.
    for (Offer* offer : {&primary, &clipboard})
      if (event.xselectionclear.selection == offer->selection && offer->held &&
          XGetSelectionOwner(selectionDisplay(), offer->selection) != selectionWindow()) {
        offer->held = false;
        offer->text.reset();
      }
    return true;
  }
  if (event.type == SelectionRequest) {
    answer(event.xselectionrequest);
    return true;
  }
  if (event.type == SelectionNotify && event.xselection.selection == atom("CLIPBOARD_MANAGER")) {
    handoffAnswered = true;
    handoffTaken = event.xselection.property != None;
    return true;
  }
  if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete) {
    for (size_t i = 0; i < transfers.size(); ++i)
      if (transfers[i].requestor == event.xproperty.window && transfers[i].property == event.xproperty.atom) {
        sendNextPiece(i);
        return true;
      }
    // Deletions in other programs' windows end here even when no transfer matches; those in our
    // own window go on to the reader.
    return event.xproperty.window != selectionWindow();
  }
  if (event.type == DestroyNotify) {
    // Backwards, because endTransfer erases the entry and shifts the later ones down.
    for (size_t i = transfers.size(); i-- > 0;)
      if (transfers[i].requestor == event.xdestroywindow.window) endTransfer(i);
    return event.xdestroywindow.window != selectionWindow();
  }
  return false;
}

bool ownerTick(double now) {
  for (size_t i = transfers.size(); i-- > 0;)
    if (now - transfers[i].lastActivity > kTransferStallSeconds) endTransfer(i);
  // True asks for another tick, so the ticking goes on just as long as something is being sent.
  return !transfers.empty();
}

bool offerPrimarySelection(PrimaryTextSource source) {
  primary.source = source;
  primary.text.reset();
  return take(primary, "PRIMARY");
}

bool offerPrimaryText(const uint8_t* bytes, uint64_t length) {
  // One byte for an empty text, so that a null result always means memory ran out.
  auto* copy = static_cast<uint8_t*>(malloc(length ? length : 1));
  if (!copy) return false;
  if (length) memcpy(copy, bytes, length);
  primary.source = nullptr;
  primary.text = makeText(copy, length);
  return take(primary, "PRIMARY");
}

void withdrawPrimarySelection() {
  if (!selectionDisplay()) return;
  // Brings held up to date first, in case another program has taken the selection.
  dispatchSelectionEvents();
  if (!primary.source) return;  // a text field's offer stays
  // Giving up with the offer's own timestamp means the server ignores the call if another program
  // claims the selection with a later one between the check and this line.
  if (primary.held && XGetSelectionOwner(selectionDisplay(), XA_PRIMARY) == selectionWindow())
    XSetSelectionOwner(selectionDisplay(), XA_PRIMARY, None, primary.since);
  primary.held = false;
  primary.text.reset();
  dispatchSelectionEvents();
}

bool holdsPrimarySelection() {
  refresh(primary);
  return primary.held && primary.source;
}

// The seconds the clipboard manager gets at exit: in all, and without a request.
constexpr double kHandoffSeconds = 5.0;
constexpr double kHandoffStallSeconds = 1.0;

static void handOverAtExit() { handClipboardToManager(kHandoffSeconds, kHandoffStallSeconds); }

bool offerClipboardText(uint8_t* bytes, uint64_t length) {
  if (!bytes) return false;
  static bool atExit = false;
  // Registered once, at the first Copy. Exit handlers run in reverse order of registration, so the
  // hand-over still finds this file's static objects, which were constructed earlier, undestroyed.
  if (!atExit) atexit(handOverAtExit);
  atExit = true;
  clipboard.text = makeText(bytes, length);
  clipboard.source = nullptr;
  if (take(clipboard, "CLIPBOARD")) return true;
  // Drops the offer's reference, which frees the bytes as promised to the caller.
  clipboard.text.reset();
  return false;
}

bool holdsClipboard() {
  refresh(clipboard);
  return clipboard.held;
}

uint8_t* copyOwnSelectionText(bool fromClipboard, uint64_t* length) {
  *length = 0;
  Offer& offer = fromClipboard ? clipboard : primary;
  // Goes by the last known state: unlike holdsClipboard, this does not drain events first.
  if (!offer.held) return nullptr;
  SharedText text = textOf(offer);
  if (!text) return nullptr;
  // An empty text gives a non-null block with length 0, which keeps it apart from the null for no
  // text.
  auto* copy = static_cast<uint8_t*>(malloc(text->length ? text->length : 1));
  if (!copy) return nullptr;
  if (text->length) memcpy(copy, text->bytes, text->length);
  *length = text->length;
  return copy;
}

uint64_t selectionTransfersUnderWay() {
  dispatchSelectionEvents();
  return transfers.size();
}

// Runs its own wait loop, since no run loop turns during exit. The manager fetches the text
// through ordinary selection requests, which the waiting dispatches to answer, and
// ownerHandleEvent sets the two flags when its reply arrives.
bool handClipboardToManager(double seconds, double stallSeconds) {
  if (!clipboard.held || !selectionDisplay()) return false;
  Display* display = selectionDisplay();
  dispatchSelectionEvents();
  // Checked again, because the dispatch may have brought news that another program owns the
  // clipboard.
  if (!clipboard.held || XGetSelectionOwner(display, atom("CLIPBOARD_MANAGER")) == None) return false;
  // The targets worth keeping: the text in its two UTF-8 names and as Latin-1.
  Atom keep[] = {atom("UTF8_STRING"), atom("text/plain;charset=utf-8"), XA_STRING};
  Atom property = atom("BRIMLET_SAVE_TARGETS");
  XChangeProperty(display, selectionWindow(), property, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(keep), 3);
  // Cleared before the request goes out, so that an earlier reply cannot end the wait.
  handoffAnswered = handoffTaken = false;
  XConvertSelection(display, atom("CLIPBOARD_MANAGER"), atom("SAVE_TARGETS"), property, selectionWindow(),
                    selectionServerTime());
  XFlush(display);
  double start = selectionClock();
  lastRequestServed = start;
  while (!handoffAnswered) {
    double now = selectionClock();
    // With the exit values of 5 and 1 seconds, a manager that asks for nothing costs about one
    // second, while one that keeps fetching gets up to five.
    if (now - start >= seconds || now - lastRequestServed >= stallSeconds) break;
    // Short slices let both limits be checked about every 50 ms, even when no event arrives.
    waitOnSelectionConnection(std::min(0.05, stallSeconds));
  }
  return handoffTaken;
}

#endif
