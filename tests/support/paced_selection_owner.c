/* An X selection owner that answers UTF8_STRING at a pace of its choosing,
 * for the tests of pasting from slow, endless and unusual programs. It takes
 * the selection named on its command line (CLIPBOARD or PRIMARY) on
 * $DISPLAY, writes "ready" and a newline to standard output, answers TARGETS
 * with TARGETS and UTF8_STRING, and UTF8_STRING as the mode says:
 *   endless LIMIT      INCR, 64 KB of "x" each time the requestor deletes the
 *                      property, never an end; it exits once it has sent
 *                      LIMIT bytes (so a requestor that never stops reading
 *                      cannot take all memory);
 *   trickle SECONDS N  INCR, one byte ('0' to '9' in turn) SECONDS after each
 *                      delete, N bytes, then the empty piece that ends it;
 *   whole FILE         the file's bytes in one property, however large (no
 *                      INCR).
 * It runs until it is killed or loses the selection; one transfer at a time.
 *   paced_selection_owner SELECTION MODE ARGS... */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static void notify(Display* display, XSelectionRequestEvent* request, Atom property) {
  XEvent reply;
  memset(&reply, 0, sizeof reply);
  reply.xselection.type = SelectionNotify;
  reply.xselection.requestor = request->requestor;
  reply.xselection.selection = request->selection;
  reply.xselection.target = request->target;
  reply.xselection.property = property;
  reply.xselection.time = request->time;
  XSendEvent(display, request->requestor, False, 0, &reply);
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr,
            "usage: paced_selection_owner SELECTION endless LIMIT | trickle SECONDS N | whole FILE\n");
    return 2;
  }
  const char* mode = argv[2];
  unsigned long long limit = 0, count = 0;
  double seconds = 0;
  unsigned char* whole = NULL;
  long wholeLength = 0;
  if (strcmp(mode, "endless") == 0) {
    limit = strtoull(argv[3], NULL, 10);
  } else if (strcmp(mode, "trickle") == 0 && argc == 5) {
    seconds = atof(argv[3]);
    count = strtoull(argv[4], NULL, 10);
  } else if (strcmp(mode, "whole") == 0) {
    FILE* file = fopen(argv[3], "rb");
    if (!file) return 1;
    fseek(file, 0, SEEK_END);
    wholeLength = ftell(file);
    fseek(file, 0, SEEK_SET);
    whole = malloc(wholeLength ? wholeLength : 1);
    if (!whole || fread(whole, 1, wholeLength, file) != (size_t)wholeLength) return 1;
    fclose(file);
  } else {
    fprintf(stderr, "paced_selection_owner: unknown mode %s\n", mode);
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "paced_selection_owner: cannot open the display\n");
    return 1;
  }
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  Atom selection = XInternAtom(display, argv[1], False);
  Atom targets = XInternAtom(display, "TARGETS", False);
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom incr = XInternAtom(display, "INCR", False);
  XSetSelectionOwner(display, selection, window, CurrentTime);
  if (XGetSelectionOwner(display, selection) != window) {
    fprintf(stderr, "paced_selection_owner: could not take %s\n", argv[1]);
    return 1;
  }
  printf("ready\n");
  fflush(stdout);

  static unsigned char piece[64 * 1024];
  memset(piece, 'x', sizeof piece);
  Window requestor = None;
  Atom property = None;
  unsigned long long sent = 0;
  double due = -1; /* trickle: when the next byte goes, or -1 */
  for (;;) {
    if (XPending(display) == 0) {
      struct pollfd fd = {ConnectionNumber(display), POLLIN, 0};
      int wait = -1;
      if (due >= 0) {
        wait = (int)((due - now()) * 1000);
        if (wait < 0) wait = 0;
      }
      poll(&fd, 1, wait);
    }
    if (due >= 0 && now() >= due) {
      due = -1;
      unsigned char byte = (unsigned char)('0' + sent % 10);
      int length = sent < count ? 1 : 0;
      XChangeProperty(display, requestor, property, utf8, 8, PropModeReplace, &byte, length);
      sent += (unsigned long long)length;
      if (length == 0) requestor = None;
      XFlush(display);
    }
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == SelectionClear) return 0;
      if (event.type == SelectionRequest) {
        XSelectionRequestEvent* request = &event.xselectionrequest;
        Atom into = request->property != None ? request->property : request->target;
        if (request->target == targets) {
          Atom list[] = {targets, utf8};
          XChangeProperty(display, request->requestor, into, XA_ATOM, 32, PropModeReplace,
                          (unsigned char*)list, 2);
          notify(display, request, into);
        } else if (request->target == utf8 && whole) {
          XChangeProperty(display, request->requestor, into, utf8, 8, PropModeReplace, whole,
                          (int)wholeLength);
          notify(display, request, into);
        } else if (request->target == utf8) {
          requestor = request->requestor;
          property = into;
          sent = 0;
          XSelectInput(display, requestor, PropertyChangeMask);
          long size = 1;
          XChangeProperty(display, requestor, property, incr, 32, PropModeReplace, (unsigned char*)&size, 1);
          notify(display, request, into);
        } else {
          notify(display, request, None);
        }
        XFlush(display);
      } else if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete &&
                 event.xproperty.window == requestor && event.xproperty.atom == property) {
        if (strcmp(mode, "endless") == 0) {
          if (sent >= limit) return 0;
          XChangeProperty(display, requestor, property, utf8, 8, PropModeReplace, piece, (int)sizeof piece);
          sent += sizeof piece;
          XFlush(display);
        } else {
          due = now() + seconds;
        }
      }
    }
  }
}
