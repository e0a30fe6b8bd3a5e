/* A requestor that asks for CLIPBOARD as UTF8_STRING on $DISPLAY and, once
 * the owner answers in pieces (INCR), takes the number of pieces named on
 * its command line and then either vanishes (exits, its window going with
 * its connection) or stays and stops taking pieces ("stop"). It writes
 * "took N" and a newline to standard output when it has taken the pieces;
 * exit status 0 when it got that far, 1 when the owner did not answer in
 * pieces.
 *   vanishing_requestor PIECES exit|stop */
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: vanishing_requestor PIECES exit|stop\n");
    return 2;
  }
  int pieces = atoi(argv[1]);
  Display* display = XOpenDisplay(NULL);
  if (!display) return 1;
  XSetWindowAttributes attributes;
  memset(&attributes, 0, sizeof attributes);
  attributes.event_mask = PropertyChangeMask;
  Window window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, InputOnly,
                                CopyFromParent, CWEventMask, &attributes);
  Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom incr = XInternAtom(display, "INCR", False);
  Atom into = XInternAtom(display, "VANISHING_TRANSFER", False);
  XConvertSelection(display, clipboard, utf8, into, window, CurrentTime);
  int taken = -1; /* -1 until the INCR answer */
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    Atom type = None;
    int format;
    unsigned long items, after;
    unsigned char* data = NULL;
    if (event.type == SelectionNotify) {
      if (event.xselection.property == None) return 1;
      XGetWindowProperty(display, window, into, 0, 1, False, AnyPropertyType, &type, &format, &items, &after,
                         &data);
      if (data) XFree(data);
      if (type != incr) return 1;
      taken = 0;
      XDeleteProperty(display, window, into);
      XFlush(display);
    } else if (event.type == PropertyNotify && taken >= 0 && event.xproperty.atom == into &&
               event.xproperty.state == PropertyNewValue) {
      ++taken;
      if (taken >= pieces) {
        printf("took %d\n", taken);
        fflush(stdout);
        if (strcmp(argv[2], "exit") == 0) return 0;
        for (;;) pause();
      }
      XDeleteProperty(display, window, into);
      XFlush(display);
    }
  }
}
