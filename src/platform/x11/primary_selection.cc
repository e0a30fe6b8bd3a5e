/*
 * Owns the X primary selection over a private connection and reads it through readSelectionText;
 * the Apple build only has stubs that offer nothing. The first offer opens the connection and
 * hooks it to the current run loop. From then on handlePendingEvents drives the work: it passes
 * requests to answer, property deletions of the running transfer to sendNextPiece, and a lost
 * selection to the held flag. Offering, withdrawing and querying drain the same queue, so their
 * result reflects events that have already arrived.
 */
#include "platform/x11/primary_selection.h"

#if defined(__APPLE__)

bool offerPrimarySelection(PrimaryTextSource) { return false; }
void withdrawPrimarySelection() {}
bool holdsPrimarySelection() { return false; }
id readPrimarySelection() { return nil; }

#else

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <initializer_list>

#include "platform/gnustep/gnustep_hooks.h"
#include "platform/x11/x_selection_reader.h"

namespace {

// Pieces of this many bytes go through the INCR protocol; smaller texts in one property.
constexpr uint64_t kPieceBytes = 256 * 1024;

Display* display;  // our own connection, watched by the run loop
Window window;
PrimaryTextSource textSource;
bool held;

// A large text on its way to one requestor, a piece each time it deletes the property.
struct Transfer {
  Window requestor;
  Atom property;
  Atom type;
  uint8_t* bytes;  // malloc'd
  uint64_t length;
  uint64_t sent;
};
Transfer transfer;

Atom atom(const char* name) { return XInternAtom(display, name, False); }

// Back to idle: handlePendingEvents takes null bytes to mean that no transfer runs. Calling this
// with none under way is harmless, since free accepts null.
void endTransfer() {
  free(transfer.bytes);
  transfer = Transfer{};
}

// Goes out after the property is written, because the requestor reads the property once this event
// arrives. None as the property tells it that the request was refused.
void notify(const XSelectionRequestEvent& request, Atom property) {
  XEvent reply = {};
  reply.xselection.type = SelectionNotify;
  reply.xselection.display = display;
  reply.xselection.requestor = request.requestor;
  reply.xselection.selection = request.selection;
  reply.xselection.target = request.target;
  reply.xselection.property = property;
  reply.xselection.time = request.time;
  XSendEvent(display, request.requestor, False, 0, &reply);
}

void answer(const XSelectionRequestEvent& request) {
  Atom property = request.property != None ? request.property : request.target;  // obsolete requestors
  Atom utf8 = atom("UTF8_STRING");
  if (!held || request.selection != XA_PRIMARY) {
    notify(request, None);
  } else if (request.target == atom("TARGETS")) {
    Atom targets[] = {atom("TARGETS"), utf8};
    XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(targets), 2);
    notify(request, property);
  } else if (request.target == utf8) {
    uint64_t length = 0;
    // The block is ours from here: a small text is freed once XChangeProperty has copied it into
    // the request, a large one belongs to transfer until endTransfer.
    uint8_t* bytes = textSource ? textSource(&length) : nullptr;
    if (!bytes) {
      notify(request, None);
    } else if (length <= kPieceBytes) {
      XChangeProperty(display, request.requestor, property, utf8, 8, PropModeReplace, bytes,
                      static_cast<int>(length));
      free(bytes);
      notify(request, property);
    } else {
      // One large transfer at a time; a new one replaces one that stalled.
      endTransfer();
      transfer = Transfer{request.requestor, property, utf8, bytes, length, 0};
      // Selected before the INCR property is written, so that the requestor's deletion of it,
      // which calls for the first piece, cannot go unnoticed.
      XSelectInput(display, request.requestor, PropertyChangeMask);
      long size = static_cast<long>(length);
      XChangeProperty(display, request.requestor, property, atom("INCR"), 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&size), 1);
      notify(request, property);
    }
  } else {
    notify(request, None);
  }
}

// The requestor took a piece (deleted the property): the next, or the empty end.
void sendNextPiece() {
  // A text of 600000 bytes goes as 262144, 262144 and 75712 bytes, then as 0 bytes. That last
  // empty write marks the end for the requestor, and only then is the transfer freed.
  uint64_t count = transfer.length - transfer.sent;
  if (count > kPieceBytes) count = kPieceBytes;
  XChangeProperty(display, transfer.requestor, transfer.property, transfer.type, 8, PropModeReplace,
                  transfer.bytes + transfer.sent, static_cast<int>(count));
  transfer.sent += count;
  if (count == 0) {
    XSelectInput(display, transfer.requestor, NoEventMask);
    endTransfer();
  }
}

void handlePendingEvents() {
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == SelectionClear && event.xselectionclear.selection == XA_PRIMARY) {
      // Also sent for our own withdrawal, and it may arrive after a new offer.
      held = held && XGetSelectionOwner(display, XA_PRIMARY) == window;
    } else if (event.type == SelectionRequest) {
      answer(event.xselectionrequest);
    } else if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete && transfer.bytes &&
               event.xproperty.window == transfer.requestor && event.xproperty.atom == transfer.property) {
      sendNextPiece();
    }
  }
  XFlush(display);
}

// -[BrimletPrimaryWatcher receivedEvent:type:extra:forMode:]: our connection is readable.
void watcherReceivedEvent(id, SEL, void*, int, void*, id) { handlePendingEvents(); }

bool openOwner() {
  // A non-null display means the setup below has run, so the watcher class is registered once.
  // After a failed open display stays null and the next offer tries again.
  if (display) return true;
  display = XOpenDisplay(nullptr);
  if (!display) return false;
  window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent, 0,
                         nullptr);
  Class klass = objc_allocateClassPair(objc_getClass("NSObject"), "BrimletPrimaryWatcher", 0);
  // The type string must match watcherReceivedEvent: void result, self, selector, pointer, int,
  // pointer, object.
  class_addMethod(klass, sel("receivedEvent:type:extra:forMode:"), toImp(watcherReceivedEvent), "v@:^vi^v@");
  objc_registerClassPair(klass);
  id watcher = msgs(msgs(reinterpret_cast<id>(klass), "alloc"), "init");
  id loop = msgs(cls("NSRunLoop"), "currentRunLoop");
  void* descriptor = reinterpret_cast<void*>(static_cast<intptr_t>(ConnectionNumber(display)));
  // All three modes are needed for pastes to be answered while a modal panel is up or the mouse is
  // being tracked.
  for (const char* mode : {"NSDefaultRunLoopMode", "NSModalPanelRunLoopMode", "NSEventTrackingRunLoopMode"})
    msgs<void>(loop, "addEvent:type:watcher:forMode:", descriptor, 0 /* ET_RDESC */, watcher,
               platformString(mode));
  return true;
}

}  // namespace

bool offerPrimarySelection(PrimaryTextSource source) {
  if (!openOwner()) return false;
  textSource = source;
  XSetSelectionOwner(display, XA_PRIMARY, window, CurrentTime);
  // XSetSelectionOwner gives no result, so the server is asked who owns the selection now. That
  // round trip can also pull events into Xlib's queue, where the descriptor watch does not see
  // them; the drain below handles them.
  held = XGetSelectionOwner(display, XA_PRIMARY) == window;
  handlePendingEvents();
  return held;
}

void withdrawPrimarySelection() {
  if (!display) return;
  // Drained first, so that a takeover by another program clears held before the owner is checked.
  handlePendingEvents();
  if (held && XGetSelectionOwner(display, XA_PRIMARY) == window)
    XSetSelectionOwner(display, XA_PRIMARY, None, CurrentTime);
  held = false;
  handlePendingEvents();
}

bool holdsPrimarySelection() {
  if (display) handlePendingEvents();
  return held;
}

id readPrimarySelection() {
  uint8_t* bytes = nullptr;
  uint64_t length = 0;
  if (readSelectionText("PRIMARY", kSelectionTimeLimit, &bytes, &length) != SelectionRead::kText) return nil;
  // The data object takes the malloc'd block over without copying and frees it with itself; only
  // when none was made is the block still ours to free.
  id data = msgs(cls("NSData"), "dataWithBytesNoCopy:length:freeWhenDone:", static_cast<void*>(bytes),
                 static_cast<NSUInteger>(length), static_cast<BOOL>(YES));
  if (!data) free(bytes);
  return data;
}

#endif
