// xdnd_drop: drops files on an X window the way a file manager does, for the
// tests that check what a window makes of a drop from another program.
//
//   xdnd_drop [--window WID | --at X Y] [--timeout SECONDS] [--verbose]
//             [--incr BYTES] [--hold-data] [--strict-time] (PATH... | --uri-list FILE)
//
// It acts as the source of one XDND drag (protocol version 5, or the
// target's version when lower) offering the files as "text/uri-list":
//
//   1. Creates a window of its own (never mapped) and owns XdndSelection.
//   2. Finds the target: the window WID, or the deepest window under the
//      root coordinates X Y that has XdndAware, walking down from the root
//      with XTranslateCoordinates. A target's XdndProxy is honoured: the
//      messages then go to the proxy, still naming the target.
//   3. Sends XdndEnter, then XdndPosition (at X Y, or at the centre of WID),
//      each one once the XdndStatus for the one before has come, as a
//      pointer resting on the window would, until the target gives the same
//      answer twice in a row (at most kMaxPositions positions). A target
//      may answer XdndEnter too, or take the first position before the
//      enter; the settled answer decides, not the first one.
//   4. Sends XdndDrop, answers the target's requests for the data (TARGETS
//      and text/uri-list: file:// URIs, bytes outside the unreserved set
//      percent-encoded, each line ended by CRLF) and waits for XdndFinished.
//
// The list is served whenever it is asked for once the drag has begun;
// these options play other sources:
//   --uri-list FILE  the bytes of FILE are the text/uri-list, as they are;
//   --incr BYTES     the list goes through the INCR protocol, BYTES a piece;
//   --hold-data      requests for the list wait, unanswered, until XdndDrop
//                    has been sent (a source that serves only the drop);
//   --strict-time    before the drop, a request is refused unless it names
//                    the time of the latest XdndPosition (as Qt's does).
//
// Exit status: 0 when the target finished the drop, 1 when there is no
// XdndAware window, the target refused the drop, or a reply did not come in
// time (SECONDS each, 5 unless told), 2 on a usage error. Every failure is
// explained on stderr; --verbose traces the conversation there too.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { kOurVersion = 5, kMaxPositions = 8 };

static int verbose = 0;

static void report(const char* format, va_list args) {
  fputs("xdnd_drop: ", stderr);
  vfprintf(stderr, format, args);
  fputc('\n', stderr);
}

// A step of the conversation, on stderr with --verbose.
static void trace(const char* format, ...) {
  if (!verbose) return;
  va_list args;
  va_start(args, format);
  report(format, args);
  va_end(args);
}

// What went wrong, on stderr.
static void complain(const char* format, ...) {
  va_list args;
  va_start(args, format);
  report(format, args);
  va_end(args);
}

// ---- Atoms -----------------------------------------------------------------

static Atom XdndAware, XdndProxy, XdndSelection, XdndTypeList, XdndEnter, XdndPosition, XdndStatus, XdndLeave,
    XdndDrop, XdndFinished, XdndActionCopy, TARGETS, UriList, INCR;

static void internAtoms(Display* display) {
  XdndAware = XInternAtom(display, "XdndAware", False);
  XdndProxy = XInternAtom(display, "XdndProxy", False);
  XdndSelection = XInternAtom(display, "XdndSelection", False);
  XdndTypeList = XInternAtom(display, "XdndTypeList", False);
  XdndEnter = XInternAtom(display, "XdndEnter", False);
  XdndPosition = XInternAtom(display, "XdndPosition", False);
  XdndStatus = XInternAtom(display, "XdndStatus", False);
  XdndLeave = XInternAtom(display, "XdndLeave", False);
  XdndDrop = XInternAtom(display, "XdndDrop", False);
  XdndFinished = XInternAtom(display, "XdndFinished", False);
  XdndActionCopy = XInternAtom(display, "XdndActionCopy", False);
  TARGETS = XInternAtom(display, "TARGETS", False);
  UriList = XInternAtom(display, "text/uri-list", False);
  INCR = XInternAtom(display, "INCR", False);
}

// The atom's name for messages (a static buffer; "None" for 0).
static const char* atomName(Display* display, Atom atom) {
  static char buffer[128];
  if (atom == None) return "None";
  char* name = XGetAtomName(display, atom);
  snprintf(buffer, sizeof buffer, "%s", name ? name : "?");
  if (name) XFree(name);
  return buffer;
}

// ---- X errors --------------------------------------------------------------

// A target may go away in the middle of a drop; its errors are noted rather
// than ending the program inside Xlib.
static int lastErrorCode = 0;

static int noteError(Display* display, XErrorEvent* error) {
  (void)display;
  lastErrorCode = error->error_code;
  return 0;
}

// ---- The list of URIs ------------------------------------------------------

static int isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// "file://" and the path, each byte outside the unreserved set (other than
// the separator "/") as %XX, the line ended by CRLF, appended to `out`.
static void appendFileUri(char* out, size_t* length, const char* path) {
  static const char hex[] = "0123456789ABCDEF";
  memcpy(out + *length, "file://", 7);
  *length += 7;
  for (const unsigned char* p = (const unsigned char*)path; *p; ++p) {
    if (isUnreserved(*p) || *p == '/') {
      out[(*length)++] = (char)*p;
    } else {
      out[(*length)++] = '%';
      out[(*length)++] = hex[*p >> 4];
      out[(*length)++] = hex[*p & 15];
    }
  }
  out[(*length)++] = '\r';
  out[(*length)++] = '\n';
}

// The whole text/uri-list for `paths`, malloc'ed; its length in `length`.
static char* makeUriList(char** paths, int count, size_t* length) {
  size_t capacity = 1;
  for (int i = 0; i < count; ++i) capacity += 7 + 3 * strlen(paths[i]) + 2;
  char* list = malloc(capacity);
  if (!list) return NULL;
  *length = 0;
  for (int i = 0; i < count; ++i) appendFileUri(list, length, paths[i]);
  list[*length] = 0;
  return list;
}

// The bytes of the file at `path`, malloc'ed; its length in `length`.
static char* readWholeFile(const char* path, size_t* length) {
  FILE* file = fopen(path, "rb");
  if (!file) return NULL;
  size_t capacity = 4096, used = 0;
  char* bytes = malloc(capacity);
  size_t got;
  while (bytes && (got = fread(bytes + used, 1, capacity - used, file)) > 0) {
    used += got;
    if (used == capacity) {
      char* larger = realloc(bytes, capacity *= 2);
      if (!larger) free(bytes);
      bytes = larger;
    }
  }
  fclose(file);
  *length = used;
  return bytes;
}

// ---- Finding the target ----------------------------------------------------

// The first 32-bit item of `property` on `window` if it has type `type`.
static int readLongProperty(Display* display, Window window, Atom property, Atom type, unsigned long* value) {
  Atom actualType = None;
  int actualFormat = 0;
  unsigned long items = 0, remaining = 0;
  unsigned char* data = NULL;
  lastErrorCode = 0;
  int status = XGetWindowProperty(display, window, property, 0, 1, False, type, &actualType, &actualFormat,
                                  &items, &remaining, &data);
  XSync(display, False);
  int ok = status == Success && !lastErrorCode && actualType == type && actualFormat == 32 && items >= 1;
  if (ok) *value = ((unsigned long*)data)[0];
  if (data) XFree(data);
  return ok;
}

// Where the XDND messages for `window` go and which version it speaks.
typedef struct {
  Window window;     // the window the messages name
  Window recipient;  // the window they are sent to (its proxy, or itself)
  int version;       // the target's version from XdndAware
} Target;

// True when `window` takes drops, directly or through a proxy that points to
// itself as the protocol asks; fills `target`.
static int xdndAware(Display* display, Window window, Target* target) {
  Window recipient = window;
  unsigned long proxy = 0, proxyOfProxy = 0;
  if (readLongProperty(display, window, XdndProxy, XA_WINDOW, &proxy) && proxy != 0) {
    if (readLongProperty(display, (Window)proxy, XdndProxy, XA_WINDOW, &proxyOfProxy) &&
        proxyOfProxy == proxy) {
      recipient = (Window)proxy;
    } else {
      trace("ignoring the stale XdndProxy 0x%lx of 0x%lx", proxy, window);
    }
  }
  unsigned long version = 0;
  if (!readLongProperty(display, recipient, XdndAware, XA_ATOM, &version)) return 0;
  target->window = window;
  target->recipient = recipient;
  target->version = (int)version;
  return 1;
}

// The deepest XdndAware window under (x, y) in root coordinates.
static int findTargetAt(Display* display, Window root, int x, int y, Target* target) {
  int found = 0;
  Window window = root;
  for (;;) {
    int wx, wy;
    Window child = None;
    if (!XTranslateCoordinates(display, root, window, x, y, &wx, &wy, &child) || child == None) break;
    window = child;
    Target candidate;
    if (xdndAware(display, window, &candidate)) {
      *target = candidate;
      found = 1;
    }
  }
  return found;
}

// The centre of `window` in root coordinates.
static int centreOf(Display* display, Window root, Window window, int* x, int* y) {
  XWindowAttributes attributes;
  lastErrorCode = 0;
  if (!XGetWindowAttributes(display, window, &attributes) || lastErrorCode) return 0;
  Window child;
  return XTranslateCoordinates(display, window, root, attributes.width / 2, attributes.height / 2, x, y,
                               &child);
}

// ---- The conversation ------------------------------------------------------

typedef struct {
  Display* display;
  Window source;
  Target target;
  int version;  // the version both speak
  Time time;    // the server time the drag started at
  char* uriList;
  size_t uriListLength;
  int dataRequested;
  // --hold-data: a request waiting for the drop.
  int holdData, dropSent, haveHeld;
  int strictTime;
  XSelectionRequestEvent held;
  // --incr: the transfer under way (requestor 0 when none).
  size_t incrPiece;
  Window incrRequestor;
  Atom incrProperty;
  size_t incrSent;
  int incrEnded;
} Drag;

static void sendMessage(Drag* drag, Atom type, long l1, long l2, long l3, long l4) {
  XEvent event;
  memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.display = drag->display;
  event.xclient.window = drag->target.window;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  event.xclient.data.l[0] = (long)drag->source;
  event.xclient.data.l[1] = l1;
  event.xclient.data.l[2] = l2;
  event.xclient.data.l[3] = l3;
  event.xclient.data.l[4] = l4;
  XSendEvent(drag->display, drag->target.recipient, False, NoEventMask, &event);
  XFlush(drag->display);
}

// A server timestamp: the time of an empty append to a property of our own.
static Time serverTime(Display* display, Window window) {
  Atom property = XInternAtom(display, "XDND_DROP_TIMESTAMP", False);
  XChangeProperty(display, window, property, XA_STRING, 8, PropModeAppend, NULL, 0);
  XEvent event;
  XWindowEvent(display, window, PropertyChangeMask, &event);
  return event.xproperty.time;
}

// Answers a request for XdndSelection: TARGETS, or the list of URIs.
static void answerSelectionRequest(Drag* drag, XSelectionRequestEvent* request) {
  XEvent reply;
  memset(&reply, 0, sizeof reply);
  reply.xselection.type = SelectionNotify;
  reply.xselection.display = request->display;
  reply.xselection.requestor = request->requestor;
  reply.xselection.selection = request->selection;
  reply.xselection.target = request->target;
  reply.xselection.time = request->time;
  // Clients older than ICCCM 2 ask with no property: the target names it.
  Atom property = request->property != None ? request->property : request->target;
  reply.xselection.property = None;
  if (request->selection == XdndSelection && request->target == TARGETS) {
    Atom targets[] = {TARGETS, UriList};
    XChangeProperty(drag->display, request->requestor, property, XA_ATOM, 32, PropModeReplace,
                    (unsigned char*)targets, 2);
    reply.xselection.property = property;
    trace("answered TARGETS for 0x%lx", request->requestor);
  } else if (request->selection == XdndSelection && request->target == UriList && drag->strictTime &&
             !drag->dropSent && request->time != drag->time) {
    trace("refused a request for text/uri-list at time %lu, not the position's %lu",
          (unsigned long)request->time, (unsigned long)drag->time);
  } else if (request->selection == XdndSelection && request->target == UriList && drag->holdData &&
             !drag->dropSent) {
    drag->held = *request;
    drag->haveHeld = 1;
    trace("holding a request for text/uri-list from 0x%lx until the drop", request->requestor);
    return;
  } else if (request->selection == XdndSelection && request->target == UriList && drag->incrPiece) {
    // The pieces follow as the requestor deletes the property (PropertyNotify).
    long length = (long)drag->uriListLength;
    XSelectInput(drag->display, request->requestor, PropertyChangeMask);
    XChangeProperty(drag->display, request->requestor, property, INCR, 32, PropModeReplace,
                    (unsigned char*)&length, 1);
    drag->incrRequestor = request->requestor;
    drag->incrProperty = property;
    drag->incrSent = 0;
    drag->incrEnded = 0;
    reply.xselection.property = property;
    drag->dataRequested = 1;
    trace("began sending text/uri-list (%zu bytes) to 0x%lx through INCR", drag->uriListLength,
          request->requestor);
  } else if (request->selection == XdndSelection && request->target == UriList) {
    // Lists too long for one request would need INCR; a test drops a few files.
    if (drag->uriListLength + 64 > (size_t)XMaxRequestSize(drag->display) * 4) {
      complain("the list of files is too long to send in one piece");
    } else {
      XChangeProperty(drag->display, request->requestor, property, UriList, 8, PropModeReplace,
                      (const unsigned char*)drag->uriList, (int)drag->uriListLength);
      reply.xselection.property = property;
      drag->dataRequested = 1;
      trace("sent text/uri-list (%zu bytes) to 0x%lx", drag->uriListLength, request->requestor);
    }
  } else {
    trace("refused a request for %s", atomName(drag->display, request->target));
  }
  XSendEvent(drag->display, request->requestor, False, NoEventMask, &reply);
  XFlush(drag->display);
}

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

// The next piece of an INCR transfer, once the requestor has deleted the last
// one: a piece of the list, then an empty piece that ends it.
static void continueIncr(Drag* drag, XPropertyEvent* event) {
  if (!drag->incrRequestor || event->window != drag->incrRequestor || event->atom != drag->incrProperty ||
      event->state != PropertyDelete)
    return;
  if (drag->incrEnded) {
    trace("INCR transfer to 0x%lx done", drag->incrRequestor);
    XSelectInput(drag->display, drag->incrRequestor, NoEventMask);
    drag->incrRequestor = None;
    return;
  }
  size_t left = drag->uriListLength - drag->incrSent;
  size_t piece = left < drag->incrPiece ? left : drag->incrPiece;
  XChangeProperty(drag->display, drag->incrRequestor, drag->incrProperty, UriList, 8, PropModeReplace,
                  (const unsigned char*)drag->uriList + drag->incrSent, (int)piece);
  drag->incrSent += piece;
  if (piece == 0) drag->incrEnded = 1;
  XFlush(drag->display);
}

// Handles events until a client message of `type` reaches our window, which
// is copied to `out`, answering selection requests meanwhile. False when
// none came within `timeout` seconds.
static int waitForMessage(Drag* drag, Atom type, double timeout, XClientMessageEvent* out) {
  double end = now() + timeout;
  for (;;) {
    while (XPending(drag->display)) {
      XEvent event;
      XNextEvent(drag->display, &event);
      if (event.type == SelectionRequest) {
        answerSelectionRequest(drag, &event.xselectionrequest);
      } else if (event.type == PropertyNotify) {
        continueIncr(drag, &event.xproperty);
      } else if (event.type == SelectionClear && event.xselectionclear.selection == XdndSelection) {
        trace("another program took XdndSelection");
      } else if (event.type == ClientMessage && event.xclient.window == drag->source) {
        if (event.xclient.message_type == type) {
          *out = event.xclient;
          return 1;
        }
        trace("ignored %s", atomName(drag->display, event.xclient.message_type));
      }
    }
    double left = end - now();
    if (left <= 0) return 0;
    struct pollfd fd = {ConnectionNumber(drag->display), POLLIN, 0};
    poll(&fd, 1, (int)(left * 1000) + 1);
  }
}

// Keeps answering for `seconds` before the window goes: the late replies of
// a target that answered more than it was asked then find it still there.
static void linger(Drag* drag, double seconds) {
  XClientMessageEvent none;
  waitForMessage(drag, None, seconds, &none);  // no message has type None
}

// Sends XdndPosition at (x, y) and waits for the target's XdndStatus; its
// accept flag, or -1 when it did not come.
static int positionAndStatus(Drag* drag, int x, int y, double timeout) {
  // Root coordinates are 16 bits each; the action needs version 2.
  long point = ((long)(x & 0xFFFF) << 16) | (long)(y & 0xFFFF);
  sendMessage(drag, XdndPosition, 0, point, (long)drag->time, drag->version >= 2 ? (long)XdndActionCopy : 0);
  trace("sent XdndPosition (%d, %d)", x, y);
  XClientMessageEvent status;
  if (!waitForMessage(drag, XdndStatus, timeout, &status)) return -1;
  int accepted = (int)(status.data.l[1] & 1);
  trace("XdndStatus from 0x%lx: %s, action %s", (unsigned long)status.data.l[0],
        accepted ? "accepted" : "refused", atomName(drag->display, (Atom)status.data.l[4]));
  return accepted;
}

// ---- Main ------------------------------------------------------------------

static int usage(void) {
  fputs(
      "usage: xdnd_drop [--window WID | --at X Y] [--timeout SECONDS] [--verbose]\n"
      "                 [--incr BYTES] [--hold-data] [--strict-time] (PATH... | --uri-list FILE)\n"
      "Drops the files PATH... (absolute paths) on the window WID, or on the window\n"
      "under the root coordinates X Y, as text/uri-list over XDND.\n",
      stderr);
  return 2;
}

int main(int argc, char** argv) {
  Window window = None;
  int haveWindow = 0, haveAt = 0, x = 0, y = 0;
  double timeout = 5.0;
  const char* listFile = NULL;
  long incrPiece = 0;
  int holdData = 0, strictTime = 0;
  int first = 1;
  while (first < argc && strncmp(argv[first], "--", 2) == 0) {
    const char* option = argv[first];
    if (strcmp(option, "--") == 0) {
      first++;
      break;
    } else if (strcmp(option, "--window") == 0 && first + 1 < argc) {
      char* end;
      window = (Window)strtoul(argv[first + 1], &end, 0);
      if (*end || window == None) return usage();
      haveWindow = 1;
      first += 2;
    } else if (strcmp(option, "--at") == 0 && first + 2 < argc) {
      char *endX, *endY;
      x = (int)strtol(argv[first + 1], &endX, 10);
      y = (int)strtol(argv[first + 2], &endY, 10);
      if (*endX || *endY) return usage();
      haveAt = 1;
      first += 3;
    } else if (strcmp(option, "--timeout") == 0 && first + 1 < argc) {
      char* end;
      timeout = strtod(argv[first + 1], &end);
      if (*end || timeout <= 0) return usage();
      first += 2;
    } else if (strcmp(option, "--verbose") == 0) {
      verbose = 1;
      first++;
    } else if (strcmp(option, "--uri-list") == 0 && first + 1 < argc) {
      listFile = argv[first + 1];
      first += 2;
    } else if (strcmp(option, "--incr") == 0 && first + 1 < argc) {
      char* end;
      incrPiece = strtol(argv[first + 1], &end, 10);
      if (*end || incrPiece <= 0) return usage();
      first += 2;
    } else if (strcmp(option, "--hold-data") == 0) {
      holdData = 1;
      first++;
    } else if (strcmp(option, "--strict-time") == 0) {
      strictTime = 1;
      first++;
    } else {
      return usage();
    }
  }
  if (haveWindow == haveAt || (first >= argc) == !listFile) return usage();
  for (int i = first; i < argc; ++i) {
    if (argv[i][0] != '/') {
      complain("%s: not an absolute path", argv[i]);
      return 2;
    }
  }

  Display* display = XOpenDisplay(NULL);
  if (!display) {
    complain("cannot open the display \"%s\"", XDisplayName(NULL));
    return 1;
  }
  XSetErrorHandler(noteError);
  internAtoms(display);
  Window root = DefaultRootWindow(display);

  Drag drag;
  memset(&drag, 0, sizeof drag);
  drag.display = display;
  drag.holdData = holdData;
  drag.strictTime = strictTime;
  drag.incrPiece = (size_t)incrPiece;
  if (listFile) {
    drag.uriList = readWholeFile(listFile, &drag.uriListLength);
    if (!drag.uriList) {
      complain("%s: cannot read it", listFile);
      return 1;
    }
  } else {
    drag.uriList = makeUriList(argv + first, argc - first, &drag.uriListLength);
    if (!drag.uriList) {
      complain("out of memory");
      return 1;
    }
  }

  // The target, and the point the drop happens at.
  if (haveWindow) {
    if (!centreOf(display, root, window, &x, &y)) {
      complain("no window 0x%lx", window);
      return 1;
    }
    if (!xdndAware(display, window, &drag.target)) {
      complain("window 0x%lx does not take drops (no XdndAware)", window);
      return 1;
    }
  } else if (!findTargetAt(display, root, x, y, &drag.target)) {
    complain("no window that takes drops (XdndAware) at %d, %d", x, y);
    return 1;
  }
  drag.version = drag.target.version < kOurVersion ? drag.target.version : kOurVersion;
  trace("target 0x%lx (messages to 0x%lx), its version %d, speaking %d", drag.target.window,
        drag.target.recipient, drag.target.version, drag.version);

  // Our own window: never mapped, it owns the selection and gets the replies.
  drag.source = XCreateSimpleWindow(display, root, -10, -10, 1, 1, 0, 0, 0);
  XSelectInput(display, drag.source, PropertyChangeMask);
  XChangeProperty(display, drag.source, XdndTypeList, XA_ATOM, 32, PropModeReplace, (unsigned char*)&UriList,
                  1);
  drag.time = serverTime(display, drag.source);
  XSetSelectionOwner(display, XdndSelection, drag.source, drag.time);
  if (XGetSelectionOwner(display, XdndSelection) != drag.source) {
    complain("could not own XdndSelection");
    return 1;
  }

  // Enter: the version in the top byte, up to three types in the message.
  sendMessage(&drag, XdndEnter, (long)drag.version << 24, (long)UriList, 0, 0);
  trace("sent XdndEnter, version %d, type text/uri-list", drag.version);

  int accepted = positionAndStatus(&drag, x, y, timeout);
  for (int sent = 1; accepted >= 0 && sent < kMaxPositions; ++sent) {
    int again = positionAndStatus(&drag, x, y, timeout);
    if (again == accepted) break;
    accepted = again;
  }
  if (accepted <= 0) {
    sendMessage(&drag, XdndLeave, 0, 0, 0, 0);
    trace("sent XdndLeave");
    linger(&drag, 0.3);
    if (accepted < 0)
      complain("no XdndStatus from window 0x%lx within %g s", drag.target.window, timeout);
    else
      complain("window 0x%lx refused the drop", drag.target.window);
    return 1;
  }

  sendMessage(&drag, XdndDrop, 0, drag.version >= 1 ? (long)drag.time : 0, 0, 0);
  trace("sent XdndDrop");
  drag.dropSent = 1;
  if (drag.haveHeld) {
    drag.haveHeld = 0;
    answerSelectionRequest(&drag, &drag.held);
  }
  XClientMessageEvent finished;
  if (!waitForMessage(&drag, XdndFinished, timeout, &finished)) {
    complain("no XdndFinished from window 0x%lx within %g s", drag.target.window, timeout);
    return 1;
  }
  trace("XdndFinished from 0x%lx", (unsigned long)finished.data.l[0]);
  linger(&drag, 0.3);
  // From version 5 the target says whether it took the drop.
  if (drag.version >= 5 && !(finished.data.l[1] & 1)) {
    complain("window 0x%lx finished without taking the drop", drag.target.window);
    return 1;
  }
  if (!drag.dataRequested)
    complain("note: window 0x%lx finished without asking for the data", drag.target.window);
  XDestroyWindow(display, drag.source);
  XCloseDisplay(display);
  free(drag.uriList);
  return 0;
}
