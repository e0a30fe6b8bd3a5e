// Where the font panel's choices go. GNUstep's font manager sends its action
// (changeFont:) along the responder chain of the key window first; once the
// font panel itself is the key window (the user clicked into its Size field,
// say) the field's own editor, a text view, answers changeFont: and takes the
// font, so Set changed nothing the user was editing. The panel's choices are
// meant for the window behind it: while the panel is key, the action goes
// along the main window's responder chain, as when the panel is not key.
#include "platform/gnustep/gnustep_hooks.h"

#if !defined(__APPLE__)

namespace {

IMP oldSendAction;

// The first responder of `window`'s chain (the window and its delegate
// included) that answers `action`; nil when none does.
id responderFor(id window, SEL action) {
  for (id responder = msgs(window, "firstResponder"); responder;
       responder = msgs(responder, "nextResponder")) {
    if (msgs<BOOL>(responder, "respondsToSelector:", action)) return responder;
    if (responder == window) {
      id delegate = msgs(window, "delegate");
      if (delegate && msgs<BOOL>(delegate, "respondsToSelector:", action)) return delegate;
    }
  }
  return nil;
}

// -[NSFontManager sendAction]
BOOL fontManagerSendAction(id self, SEL op) {
  SEL action = msgs<SEL>(self, "action");
  id app = msgs(cls("NSApplication"), "sharedApplication");
  id panel = msgs(self, "fontPanel:", static_cast<BOOL>(NO));
  id key = msgs(app, "keyWindow");
  id main = msgs(app, "mainWindow");
  if (action && panel && key == panel && main && main != panel) {
    if (id target = responderFor(main, action))
      return msgs<BOOL>(app, "sendAction:to:from:", action, target, self);
  }
  return castFunction<BOOL (*)(id, SEL)>(oldSendAction)(self, op);
}

}  // namespace

void installGnustepFontManagerAdditions() {
  Class manager = objc_getClass("NSFontManager");
  if (!manager || !class_getInstanceMethod(manager, sel("sendAction"))) return;
  oldSendAction = replaceInstanceMethod("NSFontManager", "sendAction", toImp(fontManagerSendAction), "c@:");
}

#endif
