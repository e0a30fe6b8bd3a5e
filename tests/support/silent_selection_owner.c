/* An X selection owner that never answers: it takes the selection named on
 * its command line (CLIPBOARD or PRIMARY) on $DISPLAY, writes "ready" and a
 * newline to standard output, and then reads every request for the
 * selection's contents without ever replying, as a hung program would. It
 * runs until it is killed or loses the selection.
 *   silent_selection_owner SELECTION */
#include <X11/Xlib.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: silent_selection_owner SELECTION\n");
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "silent_selection_owner: cannot open the display\n");
    return 1;
  }
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  Atom selection = XInternAtom(display, argv[1], False);
  XSetSelectionOwner(display, selection, window, CurrentTime);
  if (XGetSelectionOwner(display, selection) != window) {
    fprintf(stderr, "silent_selection_owner: could not take %s\n", argv[1]);
    return 1;
  }
  printf("ready\n");
  fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == SelectionClear) return 0;
    /* SelectionRequest: left unanswered on purpose. */
  }
}
