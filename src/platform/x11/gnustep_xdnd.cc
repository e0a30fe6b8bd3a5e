// Files dropped on a window by another X program (a file manager). GNUstep
// 0.29's X back end takes part in XDND as a drop target but never reads what
// is dropped:
//   - for a drag from another program the dragging pasteboard is GNUstep's
//     shared drag pasteboard, onto which nothing copies the source's types,
//     and nothing asks the source for XdndSelection: every view refuses;
//   - fetching that pasteboard as XdndEnter is read is a round trip to the
//     pasteboard server, during which the run loop reads the drag's first
//     XdndPosition before the enter is done with;
//   - it answers XdndEnter with an XdndStatus of its own, hit-tested at the
//     window's point (0, 0), so a source's answers come one message late;
//   - it advertises XdndAware version 2, and GTK and Chromium sources drop
//     only on version 3 and up;
//   - its XdndFinished never says whether the drop was taken.
// So, once the X back end is loaded:
//   - -[XGDragView setupDragInfoFromXEvent:] (XdndEnter) sets the drag view
//     up as GNUstep does, but with no pasteboard until the files have come
//     (every view refuses), and notes whether the source offers
//     text/uri-list (in the message or in its XdndTypeList). The shared drag
//     pasteboard is never used: declaring types on it during a drag makes
//     gpbs take XdndSelection away from the source;
//   - -[XGDragView updateDragInfoFromEvent:] (the drag's first XdndPosition)
//     asks for XdndSelection as text/uri-list on GNUstep's own connection,
//     with the target window as requestor and the position's timestamp (a
//     Qt source serves a drag in progress only for the time of its latest
//     position), waits at most kFetchSeconds for the answer (whole or INCR,
//     at most kMaxListBytes), taking off the queue only the events addressed
//     to that request, and puts the paths of the list's file URIs on a
//     private pasteboard (pasteboardWithUniqueName) as NSFilenamesPboardType.
//     A source that does not answer in time, or answers only after the drop,
//     leaves the drag refused: nothing is accepted that the view has not
//     seen;
//   - -[NSWindow sendEvent:] drops the enter event of such a drag (the first
//     position enters the view under the pointer) and performs its drop
//     itself, so that the outcome is known; -[XGDragView postDragEvent:] then
//     sends a version 5 XdndFinished saying whether the drop was taken and
//     with which action;
//   - -[XGServer _resetDragTypesForWindow:] advertises XdndAware version 5:
//     with the above, GNUstep's answers (statuses with an action, no proxy of
//     its own) are right for versions 3 to 5;
//   - -[XGDragView resetDragInfo] (XdndLeave) gives the private pasteboard
//     back to the pasteboard server.
// libX11 is reached at run time (GNUstep's back end links it), so the program
// needs no X11 headers or link flags.
#include "platform/gnustep/gnustep_hooks.h"

#if !defined(__APPLE__)

#include <dlfcn.h>
#include <poll.h>
#include <strings.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// ---- Xlib, declared here with the layouts of libX11 on 64-bit Linux --------

typedef struct _XDisplay Display;
typedef unsigned long XID;
typedef XID Window;
typedef unsigned long Atom;
typedef unsigned long Time;
typedef int Bool;
typedef char* XPointer;

struct XAnyEvent {
  int type;
  unsigned long serial;
  Bool send_event;
  Display* display;
  Window window;
};
struct XClientMessageEvent {
  int type;
  unsigned long serial;
  Bool send_event;
  Display* display;
  Window window;
  Atom message_type;
  int format;
  union {
    char b[20];
    short s[10];
    long l[5];
  } data;
};
struct XSelectionEvent {
  int type;
  unsigned long serial;
  Bool send_event;
  Display* display;
  Window requestor;
  Atom selection;
  Atom target;
  Atom property;
  Time time;
};
struct XPropertyEvent {
  int type;
  unsigned long serial;
  Bool send_event;
  Display* display;
  Window window;
  Atom atom;
  Time time;
  int state;
};
union XEvent {
  int type;
  XAnyEvent xany;
  XClientMessageEvent xclient;
  XSelectionEvent xselection;
  XPropertyEvent xproperty;
  long pad[24];
};
struct XErrorEvent {
  int type;
  Display* display;
  XID resourceid;
  unsigned long serial;
  unsigned char error_code;
  unsigned char request_code;
  unsigned char minor_code;
};
static_assert(sizeof(XEvent) == 192, "XEvent as libX11 lays it out on 64-bit machines");

constexpr int kPropertyNotify = 28;
constexpr int kSelectionNotify = 31;
constexpr int kClientMessage = 33;
constexpr int kPropertyNewValue = 0;
constexpr int kPropModeReplace = 0;
constexpr int kSuccess = 0;
constexpr Atom kXaAtom = 4;
constexpr Atom kAnyPropertyType = 0;

using ErrorHandler = int (*)(Display*, XErrorEvent*);
using EventPredicate = Bool (*)(Display*, XEvent*, XPointer);

struct Xlib {
  Atom (*internAtom)(Display*, const char*, Bool);
  int (*getWindowProperty)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                           unsigned long*, unsigned char**);
  int (*changeProperty)(Display*, Window, Atom, Atom, int, int, const unsigned char*, int);
  int (*deleteProperty)(Display*, Window, Atom);
  int (*free)(void*);
  Window (*getSelectionOwner)(Display*, Atom);
  int (*convertSelection)(Display*, Atom, Atom, Atom, Window, Time);
  Bool (*checkIfEvent)(Display*, XEvent*, EventPredicate, XPointer);
  int (*sendEvent)(Display*, Window, Bool, long, XEvent*);
  int (*flush)(Display*);
  int (*sync)(Display*, Bool);
  int (*connectionNumber)(Display*);
  unsigned long (*nextRequest)(Display*);
  ErrorHandler (*setErrorHandler)(ErrorHandler);
};

Xlib x;

bool loadXlib() {
  void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return false;
  auto bind = [lib](auto& function, const char* name) {
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(lib, name));
    return function != nullptr;
  };
  // Kept open: the functions are used for the rest of the process.
  return bind(x.internAtom, "XInternAtom") && bind(x.getWindowProperty, "XGetWindowProperty") &&
         bind(x.changeProperty, "XChangeProperty") && bind(x.deleteProperty, "XDeleteProperty") &&
         bind(x.free, "XFree") && bind(x.getSelectionOwner, "XGetSelectionOwner") &&
         bind(x.convertSelection, "XConvertSelection") && bind(x.checkIfEvent, "XCheckIfEvent") &&
         bind(x.sendEvent, "XSendEvent") && bind(x.flush, "XFlush") && bind(x.sync, "XSync") &&
         bind(x.connectionNumber, "XConnectionNumber") && bind(x.nextRequest, "XNextRequest") &&
         bind(x.setErrorHandler, "XSetErrorHandler");
}

// GNUstep's connection to the X server: [GSCurrentServer() serverDevice].
id currentServer() {
  static auto current = reinterpret_cast<id (*)()>(dlsym(RTLD_DEFAULT, "GSCurrentServer"));
  return current ? current() : nil;
}
Display* gnustepDisplay() { return static_cast<Display*>(msgs<void*>(currentServer(), "serverDevice")); }
Window xWindowOfNumber(NSInteger number) {
  return reinterpret_cast<Window>(msgs<void*>(currentServer(), "windowDevice:", static_cast<int>(number)));
}

struct Atoms {
  Atom aware, selection, typeList, finished, uriList, incr, data;
  Atom copy, move, link, ask, privateAction;
};
Atoms atoms;
Display* atomsDisplay = nullptr;

const Atoms& atomsOn(Display* display) {
  if (display != atomsDisplay) {
    auto intern = [display](const char* name) { return x.internAtom(display, name, 0); };
    atoms.aware = intern("XdndAware");
    atoms.selection = intern("XdndSelection");
    atoms.typeList = intern("XdndTypeList");
    atoms.finished = intern("XdndFinished");
    atoms.uriList = intern("text/uri-list");
    atoms.incr = intern("INCR");
    atoms.data = intern("BRIMLET_XDND_DATA");
    atoms.copy = intern("XdndActionCopy");
    atoms.move = intern("XdndActionMove");
    atoms.link = intern("XdndActionLink");
    atoms.ask = intern("XdndActionAsk");
    atoms.privateAction = intern("XdndActionPrivate");
    atomsDisplay = display;
  }
  return atoms;
}

// Errors of the requests made while one of these lives (a source window
// that has gone away) are noted instead of reaching GNUstep's handler, which
// logs them; errors of earlier requests still go there.
struct ErrorTrap {
  static inline unsigned long firstSerial = 0;
  static inline ErrorHandler previous = nullptr;
  static inline bool failed = false;
  Display* display;
  explicit ErrorTrap(Display* d) : display(d) {
    x.sync(display, 0);
    firstSerial = x.nextRequest(display);
    failed = false;
    previous = x.setErrorHandler(note);
  }
  ~ErrorTrap() {
    x.sync(display, 0);
    x.setErrorHandler(previous);
  }
  static int note(Display* d, XErrorEvent* error) {
    if (error->serial >= firstSerial) {
      failed = true;
      return 0;
    }
    return previous ? previous(d, error) : 0;
  }
};

// ---- The drag from another program -----------------------------------------

// GNUstep's event subtypes (GSAppKitSubtype) and type of the drag events.
constexpr NSUInteger kAppKitDefined = 13;
constexpr short kDraggingEnter = 9;
constexpr short kDraggingStatus = 11;
constexpr short kDraggingExit = 12;
constexpr short kDraggingDrop = 13;
constexpr short kDraggingFinished = 14;

constexpr NSUInteger kDragOperationAll = 15;
constexpr int kAdvertisedVersion = 5;
constexpr double kFetchSeconds = 2.0;
constexpr size_t kMaxListBytes = 4u << 20;

struct IncomingDrag {
  Window source = 0;  // the source's window, as the drag's events name it
  Window target = 0;  // the window of ours it is over
  bool offersUriList = false;
  bool fetchPending = false;  // until the first position of the drag
  NSInteger lastStatus = 0;   // the operation of the latest status sent
  bool outcomeKnown = false;  // the drop went through windowSendEvent
  bool performed = false;
  NSInteger operation = 0;
};
IncomingDrag drag;
unsigned dragSerial = 0;  // changes as a drag begins or leaves

// The drag's pasteboard (retained), made by pasteboardWithUniqueName.
id dropPasteboard = nil;

IMP oldSetup, oldUpdate, oldReset, oldPostDragEvent, oldResetDragTypes, oldWindowSendEvent;

id filenamesType() {
  static id type = msgs(gnustepStringConstant("NSFilenamesPboardType", "NSFilenamesPboardType"), "retain");
  return type;
}

// Makes `pasteboard` (or nil) the drag view's dragging pasteboard and the
// one kept here, and gives the previous private pasteboard back to the
// pasteboard server. Talking to that server runs the run loop, which reads
// X events meanwhile (a drag's next message may come through here again), so
// everything is in place before it is called.
void setDragPasteboard(id dragView, id pasteboard) {
  id previous = dropPasteboard;
  dropPasteboard = msgs(pasteboard, "retain");
  id* slot = static_cast<id*>(instanceVariableAddress(dragView, "dragPasteboard"));
  if (slot) {
    id old = *slot;
    *slot = msgs(pasteboard, "retain");
    msgs<void>(old, "release");
  }
  if (previous) {
    if (previous != pasteboard) msgs<void>(previous, "releaseGlobally");
    msgs<void>(previous, "release");
  }
}

// ---- Reading XdndSelection ---------------------------------------------------

using Clock = std::chrono::steady_clock;

struct SelectionWait {
  Window requestor;
  Atom selection;
  Time time;
};
Bool isSelectionReply(Display*, XEvent* event, XPointer arg) {
  const auto* wait = reinterpret_cast<const SelectionWait*>(arg);
  return event->type == kSelectionNotify && event->xselection.requestor == wait->requestor &&
         event->xselection.selection == wait->selection && event->xselection.time == wait->time;
}

struct PropertyWait {
  Window window;
  Atom property;
};
Bool isNewPropertyValue(Display*, XEvent* event, XPointer arg) {
  const auto* wait = reinterpret_cast<const PropertyWait*>(arg);
  return event->type == kPropertyNotify && event->xproperty.window == wait->window &&
         event->xproperty.atom == wait->property && event->xproperty.state == kPropertyNewValue;
}

// Takes the first queued or arriving event that `predicate` accepts off the
// queue, leaving every other event where it is; false at `deadline`.
bool waitForEvent(Display* display, EventPredicate predicate, void* arg, Clock::time_point deadline,
                  XEvent* out) {
  for (;;) {
    if (x.checkIfEvent(display, out, predicate, static_cast<XPointer>(arg))) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd fd = {x.connectionNumber(display), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left < 50 ? left : 50));
  }
}

// Reads and deletes `property` of `window`. False when it is missing (type
// None), not 8-bit, or longer than `room` bytes.
bool takeBytes(Display* display, Window window, Atom property, size_t room, std::string* out, Atom* type) {
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  *type = 0;
  long longs = static_cast<long>(room / 4 + 1);
  if (x.getWindowProperty(display, window, property, 0, longs, 1, kAnyPropertyType, type, &format, &items,
                          &after, &data) != kSuccess)
    return false;
  bool ok = *type != 0 && format == 8 && after == 0 && items <= room;
  if (ok && items) out->append(reinterpret_cast<const char*>(data), items);
  if (data) x.free(data);
  return ok;
}

enum class Fetched { kData, kRefused, kTimedOut };

// XdndSelection as text/uri-list, asked for by `requestor` at `time`.
Fetched fetchUriList(Display* display, Window requestor, Time time, std::string* out) {
  const Atoms& a = atomsOn(display);
  Clock::time_point deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(kFetchSeconds));
  if (x.getSelectionOwner(display, a.selection) == 0) return Fetched::kRefused;
  // What a request that timed out may have left there.
  x.deleteProperty(display, requestor, a.data);
  x.convertSelection(display, a.selection, a.uriList, a.data, requestor, time);
  x.flush(display);

  XEvent event;
  SelectionWait reply = {requestor, a.selection, time};
  if (!waitForEvent(display, isSelectionReply, &reply, deadline, &event)) return Fetched::kTimedOut;
  if (event.xselection.property == 0) return Fetched::kRefused;

  // INCR first: its value is 32-bit, which takeBytes refuses.
  {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (x.getWindowProperty(display, requestor, a.data, 0, 1, 0, kAnyPropertyType, &type, &format, &items,
                            &after, &data) != kSuccess)
      return Fetched::kRefused;
    if (data) x.free(data);
    if (type == 0) return Fetched::kRefused;
    if (type != a.incr) {
      bool ok = takeBytes(display, requestor, a.data, kMaxListBytes, out, &type);
      x.deleteProperty(display, requestor, a.data);
      return ok ? Fetched::kData : Fetched::kRefused;
    }
  }
  // Incremental: deleting the property asks for each next piece; an empty
  // piece ends the data. A new-value event whose property is gone already
  // was the INCR property itself.
  x.deleteProperty(display, requestor, a.data);
  x.flush(display);
  PropertyWait piece = {requestor, a.data};
  for (;;) {
    if (!waitForEvent(display, isNewPropertyValue, &piece, deadline, &event)) return Fetched::kTimedOut;
    size_t before = out->size();
    Atom type = 0;
    if (!takeBytes(display, requestor, a.data, kMaxListBytes - before, out, &type)) {
      if (type == 0) continue;
      x.deleteProperty(display, requestor, a.data);
      return Fetched::kRefused;
    }
    x.flush(display);
    if (out->size() == before) return Fetched::kData;
  }
}

// ---- The list of URIs (RFC 2483) ---------------------------------------------

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isThisHost(const std::string& host) {
  if (host.empty() || strcasecmp(host.c_str(), "localhost") == 0) return true;
  char name[256];
  if (gethostname(name, sizeof name) != 0) return false;
  name[sizeof name - 1] = 0;
  return strcasecmp(host.c_str(), name) == 0;
}

// The path a file URI names on this machine; false for other schemes, other
// hosts, relative paths, queries and fragments, bad escapes and NUL bytes.
bool pathOfFileUri(const std::string& uri, std::string* path) {
  if (uri.size() < 6 || strncasecmp(uri.c_str(), "file:", 5) != 0) return false;
  std::string rest = uri.substr(5);
  if (rest.compare(0, 2, "//") == 0) {
    size_t slash = rest.find('/', 2);
    if (slash == std::string::npos || !isThisHost(rest.substr(2, slash - 2))) return false;
    rest.erase(0, slash);
  }
  if (rest.empty() || rest[0] != '/') return false;
  path->clear();
  for (size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == '?' || c == '#' || c == 0) return false;
    if (c == '%') {
      if (i + 2 >= rest.size()) return false;
      int high = hexValue(rest[i + 1]), low = hexValue(rest[i + 2]);
      if (high < 0 || low < 0) return false;
      c = static_cast<char>(high * 16 + low);
      if (c == 0) return false;
      i += 2;
    }
    path->push_back(c);
  }
  return true;
}

// The paths of the file URIs of a text/uri-list, in order.
std::vector<std::string> pathsOfUriList(std::string text) {
  while (!text.empty() && text.back() == 0) text.pop_back();  // some sources end it with a NUL
  std::vector<std::string> paths;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::string path;
    if (pathOfFileUri(line, &path)) paths.push_back(path);
  }
  return paths;
}

// A private pasteboard holding `paths` as NSFilenamesPboardType (nothing
// when there are none), retained; nil when the pasteboard server gives none.
id makeDropPasteboard(const std::vector<std::string>& paths) {
  id pasteboard = msgs(cls("NSPasteboard"), "pasteboardWithUniqueName");
  if (!pasteboard) return nil;
  msgs(pasteboard, "retain");
  id names = msgs(cls("NSMutableArray"), "array");
  id manager = msgs(cls("NSFileManager"), "defaultManager");
  for (const std::string& path : paths) {
    id name = msgs(manager, "stringWithFileSystemRepresentation:length:", path.c_str(),
                   static_cast<NSUInteger>(path.size()));
    if (name && msgs<NSUInteger>(name, "length") > 0) msgs<void>(names, "addObject:", name);
  }
  if (msgs<NSUInteger>(names, "count") > 0) {
    msgs<int>(pasteboard, "declareTypes:owner:", msgs(cls("NSArray"), "arrayWithObject:", filenamesType()),
              static_cast<id>(nil));
    msgs<BOOL>(pasteboard, "setPropertyList:forType:", names, filenamesType());
  } else {
    msgs<int>(pasteboard, "declareTypes:owner:", msgs(cls("NSArray"), "array"), static_cast<id>(nil));
  }
  return pasteboard;
}

// ---- The hooks ----------------------------------------------------------------

// Whether the source of the XdndEnter `event` offers text/uri-list.
bool offersUriList(Display* display, const XClientMessageEvent& event) {
  const Atoms& a = atomsOn(display);
  if (!(event.data.l[1] & 1)) {
    for (int i = 2; i < 5; ++i)
      if (static_cast<Atom>(event.data.l[i]) == a.uriList) return true;
    return false;
  }
  bool found = false;
  ErrorTrap trap(display);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (x.getWindowProperty(display, static_cast<Window>(event.data.l[0]), a.typeList, 0, 1024, 0, kXaAtom,
                          &type, &format, &items, &after, &data) == kSuccess &&
      data) {
    if (type == kXaAtom && format == 32) {
      const auto* list = reinterpret_cast<const unsigned long*>(data);
      for (unsigned long i = 0; i < items && !found; ++i) found = list[i] == a.uriList;
    }
    x.free(data);
  }
  return found && !ErrorTrap::failed;
}

// -[XGDragView setupDragInfoFromXEvent:], called as an XdndEnter from another
// program is read. GNUstep's own version also fetches its shared drag
// pasteboard from the pasteboard server, and the run loop it runs meanwhile
// reads the drag's first XdndPosition before this enter is done with; so
// here the drag view is set up the same way without it: no pasteboard until
// the files have come (which every view refuses).
void dragSetup(id self, SEL op, void* xEvent) {
  const XClientMessageEvent& enter = static_cast<XEvent*>(xEvent)->xclient;
  Display* display = gnustepDisplay();
  id* source = static_cast<id*>(instanceVariableAddress(self, "dragSource"));
  auto* external = static_cast<BOOL*>(instanceVariableAddress(self, "destExternal"));
  auto* mask = static_cast<NSUInteger*>(instanceVariableAddress(self, "operationMask"));
  if (!display || !source || !external || !mask || !instanceVariableAddress(self, "dragPasteboard")) {
    if (oldSetup) castFunction<void (*)(id, SEL, void*)>(oldSetup)(self, op, xEvent);
    return;
  }
  ++dragSerial;
  drag = IncomingDrag();
  drag.source = static_cast<Window>(enter.data.l[0]);
  drag.target = enter.window;
  // A source speaking a later version than the one advertised is ignored.
  int version = static_cast<int>((static_cast<unsigned long>(enter.data.l[1]) >> 24) & 0xFF);
  drag.offersUriList = version <= kAdvertisedVersion && offersUriList(display, enter);
  drag.fetchPending = drag.offersUriList;
  *source = nil;
  *external = YES;
  *mask = kDragOperationAll;
  setDragPasteboard(self, nil);
}

// -[XGDragView updateDragInfoFromEvent:], called as an XdndPosition from
// another program is read; the first one of a drag fetches the files.
void dragUpdate(id self, SEL op, id event) {
  if (oldUpdate) castFunction<void (*)(id, SEL, id)>(oldUpdate)(self, op, event);
  if (!drag.fetchPending || static_cast<Window>(msgs<NSInteger>(event, "data1")) != drag.source) return;
  drag.fetchPending = false;
  Display* display = gnustepDisplay();
  if (!display) return;
  // GNUstep keeps the position's timestamp (milliseconds) in seconds; zero
  // when the source speaks version 0, which sends none.
  long long milliseconds = std::llround(msgs<double>(event, "timestamp") * 1000.0);
  Time time = static_cast<Time>(static_cast<uint32_t>(milliseconds));
  std::string list;
  if (fetchUriList(display, drag.target, time, &list) != Fetched::kData) return;
  std::vector<std::string> paths = pathsOfUriList(list);
  if (paths.empty()) return;
  unsigned serial = dragSerial;
  id pasteboard = makeDropPasteboard(paths);
  if (!pasteboard) return;
  if (serial == dragSerial) {
    setDragPasteboard(self, pasteboard);
  } else {
    // The drag left, or another one began, while the pasteboard was made.
    msgs<void>(pasteboard, "releaseGlobally");
  }
  msgs<void>(pasteboard, "release");
}

// -[XGDragView resetDragInfo], called as an XdndLeave is read.
void dragReset(id self, SEL op) {
  ++dragSerial;
  drag.fetchPending = false;
  if (oldReset) castFunction<void (*)(id, SEL)>(oldReset)(self, op);
  setDragPasteboard(self, nil);
}

bool isDragEventOfSource(id event, short* subtype) {
  if (!drag.source || msgs<NSUInteger>(event, "type") != kAppKitDefined) return false;
  *subtype = msgs<short>(event, "subtype");
  if (*subtype < kDraggingEnter || *subtype > kDraggingFinished) return false;
  return static_cast<Window>(msgs<NSInteger>(event, "data1")) == drag.source;
}

Atom actionForOperation(NSInteger operation) {
  const Atoms& a = atoms;
  NSUInteger op = static_cast<NSUInteger>(operation);
  if (op == kDragOperationAll || op == 0xFFFFFFFFUL || op == ~0UL) return a.ask;  // All, Every
  if (op & 1) return a.copy;
  if (op & 2) return a.link;
  if (op & 4) return a.copy;  // Generic
  if (op & 8) return a.privateAction;
  if (op & 16) return a.move;
  return 0;
}

// -[XGDragView postDragEvent:]: GNUstep's statuses go out as they are; the
// end of a drop from another program is told as version 5 tells it.
void dragPostEvent(id self, SEL op, id event) {
  short subtype = 0;
  if (isDragEventOfSource(event, &subtype)) {
    if (subtype == kDraggingStatus) drag.lastStatus = msgs<NSInteger>(event, "data2");
    if (subtype == kDraggingFinished) {
      Display* display = gnustepDisplay();
      Window target = xWindowOfNumber(msgs<NSInteger>(event, "windowNumber"));
      if (display && target) {
        bool taken = drag.outcomeKnown ? drag.performed : drag.lastStatus != 0;
        NSInteger operation = drag.outcomeKnown ? drag.operation : drag.lastStatus;
        atomsOn(display);
        XEvent finished;
        memset(&finished, 0, sizeof finished);
        finished.xclient.type = kClientMessage;
        finished.xclient.display = display;
        finished.xclient.window = drag.source;
        finished.xclient.message_type = atoms.finished;
        finished.xclient.format = 32;
        finished.xclient.data.l[0] = static_cast<long>(target);
        finished.xclient.data.l[1] = taken ? 1 : 0;
        finished.xclient.data.l[2] = taken ? static_cast<long>(actionForOperation(operation)) : 0;
        ErrorTrap trap(display);
        x.sendEvent(display, drag.source, 0, 0, &finished);
      }
      drag.outcomeKnown = false;
      setDragPasteboard(self, nil);
      return;
    }
  }
  if (oldPostDragEvent) castFunction<void (*)(id, SEL, id)>(oldPostDragEvent)(self, op, event);
}

// Who the window sends `selector` to for a drag over `view`, as GNUstep
// decides it: the view, or for its frame view the delegate (when it answers)
// or the window itself; nil when that target does not answer.
id dropTarget(id window, id view, const char* selector) {
  if (msgs(view, "window") != window) return nil;
  id target = view;
  id* frameView = static_cast<id*>(instanceVariableAddress(window, "_wv"));
  if (frameView && view == *frameView) {
    id* delegate = static_cast<id*>(instanceVariableAddress(window, "_delegate"));
    target = delegate && *delegate && msgs<BOOL>(*delegate, "respondsToSelector:", sel(selector)) ? *delegate
                                                                                                  : window;
  }
  return msgs<BOOL>(target, "respondsToSelector:", sel(selector)) ? target : nil;
}

// The drop of a drag from another program on `window`: prepare, perform and
// conclude, as GNUstep sends them, with the outcome kept for XdndFinished.
// GNUstep's own handling then finds no operation left to perform, forgets
// the drag and reports its end.
void performDrop(id window) {
  auto* operation = static_cast<NSInteger*>(instanceVariableAddress(window, "_lastDragOperationMask"));
  id* lastView = static_cast<id*>(instanceVariableAddress(window, "_lastDragView"));
  static auto accepts = reinterpret_cast<BOOL (*)(id, id)>(dlsym(RTLD_DEFAULT, "GSViewAcceptsDrag"));
  if (!operation || !lastView || !accepts) return;
  drag.outcomeKnown = true;
  drag.performed = false;
  drag.operation = *operation;
  id view = *lastView;
  id info = msgs(currentServer(), "dragInfo");
  if (!view || *operation == 0 || !info || !accepts(view, info)) return;
  BOOL ok = YES;
  if (id target = dropTarget(window, view, "prepareForDragOperation:"))
    ok = msgs<BOOL>(target, "prepareForDragOperation:", info);
  if (ok) {
    id target = dropTarget(window, view, "performDragOperation:");
    ok = target ? msgs<BOOL>(target, "performDragOperation:", info) : NO;
  }
  if (ok) {
    if (id target = dropTarget(window, view, "concludeDragOperation:"))
      msgs<void>(target, "concludeDragOperation:", info);
  }
  drag.performed = ok;
  *operation = 0;
}

// -[NSWindow sendEvent:] for the events of a drag from another program.
void windowSendEvent(id self, SEL op, id event) {
  auto original = castFunction<void (*)(id, SEL, id)>(oldWindowSendEvent);
  short subtype = 0;
  if (event && isDragEventOfSource(event, &subtype)) {
    if (subtype == kDraggingEnter) {
      // XDND answers positions only; the first one enters the view under the
      // pointer. What an earlier drag that never ended left is let go first.
      id* lastView = static_cast<id*>(instanceVariableAddress(self, "_lastDragView"));
      if (lastView && *lastView) {
        id exitEvent = msgs(cls("NSEvent"),
                            "otherEventWithType:location:modifierFlags:timestamp:windowNumber:context:"
                            "subtype:data1:data2:",
                            kAppKitDefined, NSPoint{0, 0}, static_cast<NSUInteger>(0), 0.0,
                            msgs<NSInteger>(self, "windowNumber"), msgs(event, "context"), kDraggingExit,
                            static_cast<NSInteger>(0), static_cast<NSInteger>(0));
        if (original) original(self, op, exitEvent);
      }
      return;
    }
    if (subtype == kDraggingDrop) performDrop(self);
  }
  if (original) original(self, op, event);
}

// -[XGServer _resetDragTypesForWindow:], which writes XdndAware.
void serverResetDragTypes(id self, SEL op, id window) {
  if (oldResetDragTypes) castFunction<void (*)(id, SEL, id)>(oldResetDragTypes)(self, op, window);
  Display* display = gnustepDisplay();
  Window xWindow = xWindowOfNumber(msgs<NSInteger>(window, "windowNumber"));
  if (display && xWindow) {
    const Atoms& a = atomsOn(display);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (x.getWindowProperty(display, xWindow, a.aware, 0, 1024, 0, kXaAtom, &type, &format, &items, &after,
                            &data) == kSuccess &&
        data) {
      if (type == kXaAtom && format == 32 && items >= 1) {
        auto* list = reinterpret_cast<unsigned long*>(data);
        list[0] = kAdvertisedVersion;
        x.changeProperty(display, xWindow, a.aware, kXaAtom, 32, kPropModeReplace, data,
                         static_cast<int>(items));
        x.flush(display);
      }
      x.free(data);
    }
  }
}

bool backendHooksInstalled = false;

void installBackendHooks() {
  if (backendHooksInstalled || !objc_getClass("XGDragView") || !objc_getClass("XGServer")) return;
  backendHooksInstalled = true;
  if (!loadXlib()) return;
  const char* view = "XGDragView";
  oldSetup = replaceInstanceMethod(view, "setupDragInfoFromXEvent:", toImp(dragSetup), "v@:^v");
  oldUpdate = replaceInstanceMethod(view, "updateDragInfoFromEvent:", toImp(dragUpdate), "v@:@");
  oldReset = replaceInstanceMethod(view, "resetDragInfo", toImp(dragReset), "v@:");
  oldPostDragEvent = replaceInstanceMethod(view, "postDragEvent:", toImp(dragPostEvent), "v@:@");
  oldResetDragTypes =
      replaceInstanceMethod("XGServer", "_resetDragTypesForWindow:", toImp(serverResetDragTypes), "v@:@");
  oldWindowSendEvent = replaceInstanceMethod("NSWindow", "sendEvent:", toImp(windowSendEvent), "v@:@");
}

// The X back end is a bundle that NSApplication loads: the hooks go in as it
// arrives, before the first window exists.
id backendWatcher = nil;

void backendBundleDidLoad(id self, SEL, id) {
  if (!objc_getClass("XGDragView")) return;
  installBackendHooks();
  msgs<void>(msgs(cls("NSNotificationCenter"), "defaultCenter"), "removeObserver:", self);
}

}  // namespace

void installGnustepXdndAdditions() {
  if (objc_getClass("XGDragView")) {
    installBackendHooks();
    return;
  }
  if (backendWatcher) return;
  Class klass = objc_allocateClassPair(objc_getClass("NSObject"), "BrimletXdndBackendWatcher", 0);
  if (!klass) return;
  class_addMethod(klass, sel("backendBundleDidLoad:"), toImp(backendBundleDidLoad), "v@:@");
  objc_registerClassPair(klass);
  backendWatcher = msgs(reinterpret_cast<id>(klass), "new");
  msgs<void>(msgs(cls("NSNotificationCenter"), "defaultCenter"),
             "addObserver:selector:name:object:", backendWatcher, sel("backendBundleDidLoad:"),
             gnustepStringConstant("NSBundleDidLoadNotification", "NSBundleDidLoadNotification"),
             static_cast<id>(nil));
}

#endif
