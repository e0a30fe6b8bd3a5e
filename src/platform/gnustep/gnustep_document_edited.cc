// The edited state of a window, without a second mark in its title. The
// program's title carries its own mark ("• notes.txt — Brimlet"); GNUstep's
// X back end, when a window manager draws the title bars, puts a "*" before
// the title of every window whose document is edited ("*• notes.txt").
// -[GSWindowDecorationView setDocumentEdited:] is where the state goes to the
// back end; here it is kept in the view (the close button GNUstep draws
// itself still shows it) and the back end is not told, so the title the
// window manager shows is the program's own.
#include "platform/gnustep/gnustep_hooks.h"

#if !defined(__APPLE__)

namespace {

void decorationSetDocumentEdited(id self, SEL, BOOL flag) {
  if (BOOL* edited = static_cast<BOOL*>(instanceVariableAddress(self, "documentEdited"))) *edited = flag;
}

}  // namespace

void installGnustepDocumentEditedAdditions() {
  Class decoration = objc_getClass("GSWindowDecorationView");
  if (!decoration || !class_getInstanceVariable(decoration, "documentEdited")) return;
  replaceInstanceMethod("GSWindowDecorationView", "setDocumentEdited:", toImp(decorationSetDocumentEdited),
                        "v@:c");
}

#endif
