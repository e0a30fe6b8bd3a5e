// Application, window, view, text field, timer and input-context methods
// GNUstep 0.29 lacks. Where Linux has no such concept (activation policies,
// window tabbing, state restoration, appearances, timer coalescing) the
// method keeps what the caller set, where it can be read back, and changes
// nothing else: that is the behaviour the program relies on.
#include <objc/runtime.h>

#include "platform/gnustep/gnustep_hooks.h"

#if !defined(__APPLE__)

namespace {

// NSApplicationActivationPolicy: 0 regular (a GNUstep application always is
// one), 1 accessory, 2 prohibited. Kept for -activationPolicy.
NSInteger activationPolicy = 0;

BOOL appSetActivationPolicy(id, SEL, NSInteger policy) {
  if (policy < 0 || policy > 2) return NO;
  activationPolicy = policy;
  return YES;
}
NSInteger appActivationPolicy(id, SEL) { return activationPolicy; }

// +[NSWindow setAllowsAutomaticWindowTabbing:]: GNUstep never groups windows
// into tabs, so the answer is NO whatever was asked.
void windowSetAllowsTabbing(id, SEL, BOOL) {}
BOOL windowAllowsTabbing(id, SEL) { return NO; }

// -[NSWindow setRestorable:]: GNUstep saves no window state to restore.
void windowSetRestorable(id, SEL, BOOL) {}
BOOL windowIsRestorable(id, SEL) { return NO; }

// -[NSView viewDidChangeEffectiveAppearance]: the inherited version, which
// does nothing; GNUstep has one appearance and never sends it.
void viewDidChangeEffectiveAppearance(id, SEL) {}

// -[NSView inputContext]: a text input context for views that are text
// input clients (they answer setMarkedText:selectedRange:replacementRange:),
// nil for the others. GNUstep's input manager
// talks to the view directly, so the context carries no state of its own
// and a fresh one per request behaves the same as a kept one.
id viewInputContext(id self, SEL) {
  if (!msgs<BOOL>(self, "respondsToSelector:", sel("setMarkedText:selectedRange:replacementRange:")))
    return nil;
  id context = msgs(cls("NSTextInputContext"), "alloc");
  context = msgs(context, "initWithClient:", self);
  return msgs(context, "autorelease");
}

// -[NSTextInputContext handleEvent:]: GNUstep's stub claims every event and
// does nothing. Here the event goes through the client's key bindings, as an
// input context does when no input method takes it.
BOOL contextHandleEvent(id self, SEL, id event) {
  id client = msgs(self, "client");
  if (!client || !event) return NO;
  unsigned long type = msgs<unsigned long>(event, "type");
  if (type != 10 /* NSKeyDown */) return NO;
  msgs<void>(client, "interpretKeyEvents:", msgs(cls("NSArray"), "arrayWithObject:", event));
  return YES;
}

// +[NSTextField labelWithString:]: a field that shows text and nothing else:
// not editable, not selectable, no bezel or border, no background, sized to
// its text. Autoreleased.
id textFieldLabelWithString(id self, SEL, id text) {
  id field = msgs(msgs(self, "alloc"), "initWithFrame:", makeRect(0, 0, 0, 0));
  msgs<void>(field, "setStringValue:", text ? text : platformString(""));
  msgs<void>(field, "setEditable:", static_cast<BOOL>(NO));
  msgs<void>(field, "setSelectable:", static_cast<BOOL>(NO));
  msgs<void>(field, "setBezeled:", static_cast<BOOL>(NO));
  msgs<void>(field, "setBordered:", static_cast<BOOL>(NO));
  msgs<void>(field, "setDrawsBackground:", static_cast<BOOL>(NO));
  msgs<void>(field, "sizeToFit");
  return msgs(field, "autorelease");
}

// -[NSTextField setPlaceholderString:] and -placeholderString: GNUstep keeps
// the placeholder on the cell.
void textFieldSetPlaceholder(id self, SEL, id text) {
  msgs<void>(msgs(self, "cell"), "setPlaceholderString:", text);
}
id textFieldPlaceholder(id self, SEL) { return msgs(msgs(self, "cell"), "placeholderString"); }

// -[NSTimer setTolerance:]: tolerance only allows a timer to fire later than
// its date; GNUstep fires timers on their date, which every tolerance
// allows. The getter answers 0, the tolerance actually applied.
void timerSetTolerance(id, SEL, double) {}
double timerTolerance(id, SEL) { return 0; }

}  // namespace

void installGnustepApplicationAdditions() {
  addInstanceMethodIfMissing("NSApplication", "setActivationPolicy:", toImp(appSetActivationPolicy), "c@:q");
  addInstanceMethodIfMissing("NSApplication", "activationPolicy", toImp(appActivationPolicy), "q@:");
  addClassMethodIfMissing("NSWindow", "setAllowsAutomaticWindowTabbing:", toImp(windowSetAllowsTabbing),
                          "v@:c");
  addClassMethodIfMissing("NSWindow", "allowsAutomaticWindowTabbing", toImp(windowAllowsTabbing), "c@:");
  addInstanceMethodIfMissing("NSWindow", "setRestorable:", toImp(windowSetRestorable), "v@:c");
  addInstanceMethodIfMissing("NSWindow", "isRestorable", toImp(windowIsRestorable), "c@:");
  addInstanceMethodIfMissing("NSView", "viewDidChangeEffectiveAppearance",
                             toImp(viewDidChangeEffectiveAppearance), "v@:");
  addInstanceMethodIfMissing("NSView", "inputContext", toImp(viewInputContext), "@@:");
  replaceInstanceMethod("NSTextInputContext", "handleEvent:", toImp(contextHandleEvent), "c@:@");
  addClassMethodIfMissing("NSTextField", "labelWithString:", toImp(textFieldLabelWithString), "@@:@");
  addInstanceMethodIfMissing("NSTextField", "setPlaceholderString:", toImp(textFieldSetPlaceholder), "v@:@");
  addInstanceMethodIfMissing("NSTextField", "placeholderString", toImp(textFieldPlaceholder), "@@:");
  addInstanceMethodIfMissing("NSTimer", "setTolerance:", toImp(timerSetTolerance), "v@:d");
  addInstanceMethodIfMissing("NSTimer", "tolerance", toImp(timerTolerance), "d@:");
}

#endif
