/*
 * Builds an Objective-C class out of C++ functions through the runtime, in two stages. The first
 * registers the class with a single method, creates the object and hands it to NSApplication. The
 * second looks up the class through that live object and attaches the remaining callbacks, so it
 * needs the first to have run.
 */
#include "shell/delegate_class.h"

#include <cstdio>
#include <cstdlib>

#include "display/display_rows.h"
#include "display/font.h"
#include "display/gutter.h"
#include "search/go_to_line.h"
#include "shell/about_panel.h"
#include "shell/document_commands.h"
#include "shell/new_process.h"
#include "shell/title_status.h"

namespace {

id theDelegate = nullptr;

BOOL terminateAfterLastWindowClosed(id, SEL, id) { return YES; }

// `types` encodes the signature: "c@:@" returns a char-sized BOOL and takes self, the selector and
// one object. class_addMethod does not replace a method the class itself already has, so a
// repeated call keeps the first implementation.
void addTo(Class klass, const char* name, IMP imp, const char* types) {
  class_addMethod(klass, sel(name), imp, types);
}

}  // namespace

id brimletDelegate() { return theDelegate; }

id buildDelegate() {
  Class superclass = objc_getClass("NSObject");
  if (!superclass) {
    fputs("Brimlet: NSObject sınıfı yok, runtime bozuk\n", stderr);
    abort();
  }
  // objc_allocateClassPair returns Nil for a name already in use, hence the lookup first.
  Class klass = objc_getClass("BrimletDelegate");
  if (!klass) {
    klass = objc_allocateClassPair(superclass, "BrimletDelegate", 0);
    addTo(klass, "applicationShouldTerminateAfterLastWindowClosed:", toImp(terminateAfterLastWindowClosed),
          "c@:@");
    objc_registerClassPair(klass);
  }
  // NSApplication does not retain its delegate; the reference from alloc, never released here,
  // keeps the object alive.
  theDelegate = msg<id>(msg<id>(reinterpret_cast<id>(klass), sel("alloc")), sel("init"));
  msg<void>(msg<id>(cls("NSApplication"), sel("sharedApplication")), sel("setDelegate:"), theDelegate);
  return theDelegate;
}

void addDelegateCommands() {
  Class klass = object_getClass(theDelegate);
  addTo(klass, "doNew:", toImp(delegateDoNew), "v@:@");
  addTo(klass, "doOpen:", toImp(delegateDoOpen), "v@:@");
  addTo(klass, "doSave:", toImp(delegateDoSave), "v@:@");
  addTo(klass, "doSaveAs:", toImp(delegateDoSaveAs), "v@:@");
  addTo(klass, "revertDocumentToSaved:", toImp(delegateRevertDocumentToSaved), "v@:@");
  addTo(klass, "windowShouldClose:", toImp(delegateWindowShouldClose), "c@:@");
  // "L" is the unsigned long behind NSUInteger, the width of the terminate reply.
  addTo(klass, "applicationShouldTerminate:", toImp(delegateApplicationShouldTerminate), "L@:@");
  addTo(klass, "application:openFile:", toImp(delegateApplicationOpenFile), "c@:@@");
  addTo(klass, "goToLineAction:", toImp(delegateGoToLine), "v@:@");
  addTo(klass, "wordWrapAction:", toImp(delegateWordWrap), "v@:@");
  addTo(klass, "windowDidResize:", toImp(delegateWindowDidResize), "v@:@");
  addTo(klass, "toggleStatusBarAction:", toImp(delegateToggleStatusBar), "v@:@");
  addTo(klass, "lineNumbersAction:", toImp(delegateLineNumbers), "v@:@");
  addTo(klass, "showFontsAction:", toImp(delegateShowFonts), "v@:@");
  addTo(klass, "orderFrontStandardAboutPanel:", toImp(delegateShowAbout), "v@:@");
}
