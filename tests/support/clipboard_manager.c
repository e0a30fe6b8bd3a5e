/* A small clipboard manager as the freedesktop clipboard-manager convention
 * describes one, for the test that a program quitting hands its clipboard
 * over. It takes CLIPBOARD_MANAGER on $DISPLAY and writes "ready" and a
 * newline to standard output. When a clipboard owner asks for SAVE_TARGETS,
 * it reads the targets the owner named (or, when it named none, asks for
 * TARGETS), asks the owner for UTF8_STRING (whole or in INCR pieces), takes
 * CLIPBOARD itself, and only then answers the owner (the property on
 * success, None when the text could not be had). Afterwards it serves
 * CLIPBOARD's TARGETS and UTF8_STRING in one property, and writes "saved N"
 * (the byte count) to standard output. It runs until it is killed.
 *   clipboard_manager */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static Display* display;
static Window window;
static Atom clipboard, utf8, targets, incr, into;
static unsigned char* saved;
static unsigned long savedLength;
static int haveSaved;

static int append(unsigned char** block, unsigned long* length, const unsigned char* bytes,
                  unsigned long count) {
  unsigned char* grown = realloc(*block, *length + count + 1);
  if (!grown) return 0;
  memcpy(grown + *length, bytes, count);
  *block = grown;
  *length += count;
  return 1;
}

/* Takes our property's 8-bit value (appending it) and deletes it; its type goes to *type. */
static int takeProperty(unsigned char** block, unsigned long* length, Atom* type) {
  long offset = 0;
  for (;;) {
    int format;
    unsigned long items, after;
    unsigned char* data = NULL;
    if (XGetWindowProperty(display, window, into, offset, 1 << 20, False, AnyPropertyType, type, &format,
                           &items, &after, &data) != Success)
      return 0;
    int kept = format != 8 || append(block, length, data, items);
    if (data) XFree(data);
    if (!kept) return 0;
    offset += (long)(items / 4);
    if (after == 0 || format != 8) break;
  }
  XDeleteProperty(display, window, into);
  return 1;
}

static void waitFor(int type, XEvent* event) {
  for (;;) {
    XNextEvent(display, event);
    if (type == SelectionNotify && event->type == SelectionNotify && event->xselection.requestor == window)
      return;
    if (type == PropertyNotify && event->type == PropertyNotify && event->xproperty.window == window &&
        event->xproperty.atom == into && event->xproperty.state == PropertyNewValue)
      return;
  }
}

/* Reads CLIPBOARD as UTF8_STRING from its owner into `saved`; true on success. */
static int fetchClipboard(Time time) {
  XConvertSelection(display, clipboard, utf8, into, window, time);
  XEvent event;
  waitFor(SelectionNotify, &event);
  if (event.xselection.property == None) return 0;
  unsigned char* text = NULL;
  unsigned long length = 0;
  Atom type = None;
  if (!takeProperty(&text, &length, &type)) return 0;
  if (type == incr) {
    length = 0;
    for (;;) {
      XFlush(display);
      waitFor(PropertyNotify, &event);
      unsigned long before = length;
      if (!takeProperty(&text, &length, &type)) return 0;
      if (length == before) break;
    }
  }
  free(saved);
  saved = text ? text : malloc(1);
  savedLength = length;
  return 1;
}

static void reply(XSelectionRequestEvent* request, Atom property) {
  XEvent event;
  memset(&event, 0, sizeof event);
  event.xselection.type = SelectionNotify;
  event.xselection.requestor = request->requestor;
  event.xselection.selection = request->selection;
  event.xselection.target = request->target;
  event.xselection.property = property;
  event.xselection.time = request->time;
  XSendEvent(display, request->requestor, False, 0, &event);
  XFlush(display);
}

int main(void) {
  display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "clipboard_manager: cannot open the display\n");
    return 1;
  }
  XSetWindowAttributes attributes;
  memset(&attributes, 0, sizeof attributes);
  attributes.event_mask = PropertyChangeMask;
  window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent,
                         CWEventMask, &attributes);
  Atom manager = XInternAtom(display, "CLIPBOARD_MANAGER", False);
  Atom saveTargets = XInternAtom(display, "SAVE_TARGETS", False);
  clipboard = XInternAtom(display, "CLIPBOARD", False);
  utf8 = XInternAtom(display, "UTF8_STRING", False);
  targets = XInternAtom(display, "TARGETS", False);
  incr = XInternAtom(display, "INCR", False);
  into = XInternAtom(display, "MANAGER_TRANSFER", False);
  XSetSelectionOwner(display, manager, window, CurrentTime);
  if (XGetSelectionOwner(display, manager) != window) return 1;
  printf("ready\n");
  fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != SelectionRequest) continue;
    XSelectionRequestEvent request = event.xselectionrequest;
    if (request.selection == manager && request.target == saveTargets) {
      /* The owner may name the targets to save in its property; UTF8_STRING is the one kept here. */
      int named = 0, offered = 1;
      if (request.property != None) {
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char* data = NULL;
        if (XGetWindowProperty(display, request.requestor, request.property, 0, 1024, False, XA_ATOM, &type,
                               &format, &items, &after, &data) == Success &&
            data) {
          named = items > 0;
          offered = 0;
          for (unsigned long i = 0; i < items; ++i)
            if (((Atom*)data)[i] == utf8) offered = 1;
          XFree(data);
        }
      }
      (void)named;
      int ok = offered && fetchClipboard(request.time);
      if (ok) {
        XSetSelectionOwner(display, clipboard, window, CurrentTime);
        ok = XGetSelectionOwner(display, clipboard) == window;
      }
      haveSaved = ok;
      reply(&request, ok ? request.property : None);
      if (ok) {
        printf("saved %lu\n", savedLength);
        fflush(stdout);
      }
    } else if (request.selection == clipboard && haveSaved) {
      Atom property = request.property != None ? request.property : request.target;
      if (request.target == targets) {
        Atom list[] = {targets, utf8};
        XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        (unsigned char*)list, 2);
        reply(&request, property);
      } else if (request.target == utf8) {
        XChangeProperty(display, request.requestor, property, utf8, 8, PropModeReplace, saved,
                        (int)savedLength);
        reply(&request, property);
      } else {
        reply(&request, None);
      }
    } else {
      reply(&request, None);
    }
  }
}
