// NSAlert with an accessory view, laid out by the program's own panel.
//
// GNUstep's NSAlert has no accessory view and no -layout, builds its panel
// only inside -runModal (so -window is nil before), and shows "No
// information" when there is no informative text. Here every alert is shown
// in a panel built by -layout:
//
//   +------------------------------------------+
//   |  Message text (bold)                     |
//   |  Informative text, wrapped (if any)      |
//   |  [accessory view]         (if any)       |
//   |            [Third] [Second] [ First ]    |
//   +------------------------------------------+
//
// The buttons are the alert's own (tags 1000, 1001, 1002 in the order they
// were added; the first rightmost). Return presses the first button, Escape
// a button titled "Cancel" or "Vazgeç" (key equivalents, seen before the
// first responder gets the key). -window answers the panel once -layout has
// run, so a caller can make the accessory view first responder before
// -runModal; -runModal lays out when the caller did not, runs the panel with
// -[NSApplication runModalForWindow:] and returns the pressed button's tag.
// The panel lives until the alert is released.
#include "platform/gnustep/gnustep_hooks.h"

#if !defined(__APPLE__)

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace {

struct AlertExtras {
  id accessory = nil;  // retained
  id panel = nil;      // also held (retained) in the alert's _window
};

std::unordered_map<id, AlertExtras>& extrasTable() {
  static std::unordered_map<id, AlertExtras> table;
  return table;
}

constexpr double kMargin = 20;
constexpr double kGap = 10;
constexpr double kMaxTextWidth = 420;
constexpr double kMinContentWidth = 320;
constexpr double kMinButtonWidth = 82;
constexpr double kButtonHeight = 24;
constexpr NSInteger kModalPanelLevel = 8;  // NSModalPanelWindowLevel

IMP oldDealloc, oldAddButton;

void alertSetAccessoryView(id self, SEL, id view) {
  AlertExtras& extras = extrasTable()[self];
  if (view == extras.accessory) return;
  msgs(view, "retain");
  msgs<void>(extras.accessory, "release");
  extras.accessory = view;
}

id alertAccessoryView(id self, SEL) {
  auto it = extrasTable().find(self);
  return it == extrasTable().end() ? nil : it->second.accessory;
}

id* windowSlot(id alert) { return static_cast<id*>(instanceVariableAddress(alert, "_window")); }

// A wrapping, non-editable label for `text` at most `maxWidth` wide.
id makeTextLabel(id text, id font, double maxWidth, NSSize* size) {
  id label = msgs(cls("NSTextField"), "labelWithString:", text);
  msgs<void>(label, "setFont:", font);
  msgs<void>(msgs(label, "cell"), "setWraps:", static_cast<BOOL>(YES));
  NSRect bounds =
      msgs<NSRect>(msgs(label, "attributedStringValue"),
                   "boundingRectWithSize:options:", NSSize{maxWidth, 1e6}, static_cast<NSUInteger>(0));
  // The cell insets its text by a few points on each side.
  size->width = std::min(maxWidth, std::ceil(bounds.size.width)) + 6;
  size->height = std::ceil(bounds.size.height) + 4;
  return label;
}

bool nonEmpty(id string) { return string && msgs<NSUInteger>(string, "length") > 0; }

// -[NSAlert layout]: builds (or rebuilds) the panel and puts it in _window.
void alertLayout(id self, SEL) {
  AlertExtras& extras = extrasTable()[self];
  id* slot = windowSlot(self);
  if (!slot) return;
  id buttons = msgs(self, "buttons");
  if (msgs<NSUInteger>(buttons, "count") == 0) msgs(self, "addButtonWithTitle:", platformString("OK"));
  NSUInteger buttonCount = std::min<NSUInteger>(msgs<NSUInteger>(buttons, "count"), 3);

  id message = msgs(self, "messageText");
  id informative = msgs(self, "informativeText");
  NSSize messageSize{0, 0}, infoSize{0, 0}, accessorySize{0, 0};
  id messageLabel = nil, infoLabel = nil;
  if (nonEmpty(message))
    messageLabel = makeTextLabel(message, msgs(cls("NSFont"), "boldSystemFontOfSize:", 13.0), kMaxTextWidth,
                                 &messageSize);
  if (nonEmpty(informative))
    infoLabel =
        makeTextLabel(informative, msgs(cls("NSFont"), "systemFontOfSize:", 12.0), kMaxTextWidth, &infoSize);
  if (extras.accessory) accessorySize = msgs<NSRect>(extras.accessory, "frame").size;

  double buttonWidths[3] = {0, 0, 0}, buttonsWidth = 0;
  for (NSUInteger i = 0; i < buttonCount; i++) {
    id button = msgs(buttons, "objectAtIndex:", i);
    msgs<void>(button, "sizeToFit");
    buttonWidths[i] = std::max(kMinButtonWidth, msgs<NSRect>(button, "frame").size.width + 12);
    buttonsWidth += buttonWidths[i] + (i ? kGap : 0);
  }

  double inner =
      std::max({kMinContentWidth, messageSize.width, infoSize.width, accessorySize.width, buttonsWidth});
  double width = inner + 2 * kMargin;
  double height = kMargin + kButtonHeight + kMargin;
  if (messageLabel) height += messageSize.height;
  if (infoLabel) height += (messageLabel ? 6 : 0) + infoSize.height;
  if (extras.accessory) height += (messageLabel || infoLabel ? 12 : 0) + accessorySize.height;

  id panel = extras.panel;
  if (!panel) {
    panel = msgs(cls("NSPanel"), "alloc");
    panel = msgs(panel, "initWithContentRect:styleMask:backing:defer:", makeRect(0, 0, width, height),
                 static_cast<NSUInteger>(1), static_cast<NSUInteger>(2), static_cast<BOOL>(NO));
    msgs<void>(panel, "setReleasedWhenClosed:", static_cast<BOOL>(NO));
    msgs<void>(panel, "setHidesOnDeactivate:", static_cast<BOOL>(NO));
    msgs<void>(panel, "setLevel:", kModalPanelLevel);
    msgs<void>(panel, "setTitle:", platformString(" "));
    if (*slot != panel) {
      msgs<void>(*slot, "release");
      *slot = panel;  // the alert's reference; released with the alert
    }
    extras.panel = panel;
  } else {
    msgs<void>(panel, "setContentSize:", NSSize{width, height});
  }
  id content = msgs(panel, "contentView");
  // Rebuilding: take the previous labels out (the buttons and the accessory
  // view are placed again below).
  id old = msgs(msgs(content, "subviews"), "copy");
  NSUInteger oldCount = msgs<NSUInteger>(old, "count");
  for (NSUInteger i = 0; i < oldCount; i++) msgs<void>(msgs(old, "objectAtIndex:", i), "removeFromSuperview");
  msgs<void>(old, "release");

  double y = height - kMargin;
  if (messageLabel) {
    y -= messageSize.height;
    msgs<void>(messageLabel, "setFrame:", makeRect(kMargin - 3, y, messageSize.width, messageSize.height));
    msgs<void>(content, "addSubview:", messageLabel);
  }
  if (infoLabel) {
    y -= (messageLabel ? 6 : 0) + infoSize.height;
    msgs<void>(infoLabel, "setFrame:", makeRect(kMargin - 3, y, infoSize.width, infoSize.height));
    msgs<void>(content, "addSubview:", infoLabel);
  }
  if (extras.accessory) {
    y -= (messageLabel || infoLabel ? 12 : 0) + accessorySize.height;
    msgs<void>(extras.accessory, "setFrameOrigin:", NSPoint{kMargin, y});
    msgs<void>(content, "addSubview:", extras.accessory);
  }
  double x = width - kMargin;
  for (NSUInteger i = 0; i < buttonCount; i++) {
    id button = msgs(buttons, "objectAtIndex:", i);
    x -= buttonWidths[i];
    msgs<void>(button, "setFrame:", makeRect(x, kMargin, buttonWidths[i], kButtonHeight));
    msgs<void>(content, "addSubview:", button);
    x -= kGap;
    if (i == 0) msgs<void>(panel, "setDefaultButtonCell:", msgs(button, "cell"));
  }
  // Tab moves between the accessory view and the buttons.
  id first = extras.accessory ? extras.accessory : (buttonCount ? msgs(buttons, "objectAtIndex:", 0) : nil);
  id previous = first;
  for (NSUInteger i = 0; i < buttonCount; i++) {
    id button = msgs(buttons, "objectAtIndex:", i);
    if (button == previous) continue;
    msgs<void>(previous, "setNextKeyView:", button);
    previous = button;
  }
  if (previous && previous != first) msgs<void>(previous, "setNextKeyView:", first);
  msgs<void>(panel, "setInitialFirstResponder:", first);
  msgs<void>(panel, "center");
}

// -[NSAlert buttonAction:]: the alert's buttons end the modal run with their tag.
void alertButtonAction(id self, SEL, id sender) {
  id app = msgs(cls("NSApplication"), "sharedApplication");
  id* slot = windowSlot(self);
  if (!slot || !*slot || msgs(app, "modalWindow") != *slot) return;
  msgs<void>(app, "stopModalWithCode:", msgs<NSInteger>(sender, "tag"));
}

// The panel this process told the application is key (see alertRunModal).
id announcedKey = nil;

void panelBecameKey(id, SEL, id notification) {
  id app = msgs(cls("NSApplication"), "sharedApplication");
  id panel = msgs(notification, "object");
  if (msgs(app, "keyWindow") != nil || !msgs<BOOL>(app, "respondsToSelector:", sel("_windowDidBecomeKey:")))
    return;
  msgs<void>(app, "_windowDidBecomeKey:", notification);
  announcedKey = panel;
}

id keyWatcher() {
  static id watcher = nil;
  if (watcher) return watcher;
  Class klass = objc_allocateClassPair(objc_getClass("NSObject"), "BrimletAlertKeyWatcher", 0);
  class_addMethod(klass, sel("panelBecameKey:"), toImp(panelBecameKey), "v@:@");
  objc_registerClassPair(klass);
  watcher = msgs(msgs(reinterpret_cast<id>(klass), "alloc"), "init");
  return watcher;
}

// -[NSAlert runModal]
NSInteger alertRunModal(id self, SEL) {
  AlertExtras& extras = extrasTable()[self];
  id* slot = windowSlot(self);
  if (!slot) return 1000;
  if (!extras.panel || *slot != extras.panel) {
    extras.panel = nil;
    alertLayout(self, sel("layout"));
  }
  id panel = extras.panel;
  id app = msgs(cls("NSApplication"), "sharedApplication");
  // Key events go to the application's key window. Before the event loop
  // has run, the application does not follow which window is key yet (it
  // starts to when it finishes launching), so an alert shown at start-up
  // took no keys until it was clicked: while it runs, the panel's becoming
  // key is told to the application as the application tells itself later.
  id center = msgs(cls("NSNotificationCenter"), "defaultCenter");
  id watcher = keyWatcher();
  msgs<void>(center, "addObserver:selector:name:object:", watcher, sel("panelBecameKey:"),
             platformString("NSWindowDidBecomeKeyNotification"), panel);
  announcedKey = nil;
  NSInteger result = msgs<NSInteger>(app, "runModalForWindow:", panel);
  msgs<void>(center, "removeObserver:name:object:", watcher,
             platformString("NSWindowDidBecomeKeyNotification"), panel);
  msgs<void>(panel, "orderOut:", nil);
  if (announcedKey == panel && msgs(app, "keyWindow") == panel) {
    id note = msgs(cls("NSNotification"),
                   "notificationWithName:object:", platformString("NSWindowDidResignKeyNotification"), panel);
    msgs<void>(app, "_windowDidResignKey:", note);
  }
  announcedKey = nil;
  if (NSInteger* stored = static_cast<NSInteger*>(instanceVariableAddress(self, "_result"))) *stored = result;
  return result;
}

// -[NSAlert addButtonWithTitle:]: GNUstep gives Escape only to a later button
// titled exactly "Cancel"; the Turkish interface's "Vazgeç" gets it too.
id alertAddButton(id self, SEL op, id title) {
  id button = castFunction<id (*)(id, SEL, id)>(oldAddButton)(self, op, title);
  bool later = msgs<NSUInteger>(msgs(self, "buttons"), "count") > 1;
  if (button && later &&
      (msgs<BOOL>(title, "isEqualToString:", platformString("Cancel")) ||
       msgs<BOOL>(title, "isEqualToString:", platformString("Vazgeç")))) {
    msgs<void>(button, "setKeyEquivalent:", platformString("\x1b"));
    msgs<void>(button, "setKeyEquivalentModifierMask:", static_cast<NSUInteger>(0));
  }
  return button;
}

void alertDealloc(id self, SEL op) {
  auto it = extrasTable().find(self);
  if (it != extrasTable().end()) {
    msgs<void>(it->second.accessory, "release");
    extrasTable().erase(it);  // the panel goes with _window
  }
  castFunction<void (*)(id, SEL)>(oldDealloc)(self, op);
}

}  // namespace

void installGnustepAlertAdditions() {
  Class alert = objc_getClass("NSAlert");
  if (!alert || !class_getInstanceVariable(alert, "_window")) return;
  addInstanceMethodIfMissing("NSAlert", "setAccessoryView:", toImp(alertSetAccessoryView), "v@:@");
  addInstanceMethodIfMissing("NSAlert", "accessoryView", toImp(alertAccessoryView), "@@:");
  addInstanceMethodIfMissing("NSAlert", "layout", toImp(alertLayout), "v@:");
  addInstanceMethodIfMissing("NSAlert", "buttonAction:", toImp(alertButtonAction), "v@:@");
  replaceInstanceMethod("NSAlert", "runModal", toImp(alertRunModal), "q@:");
  oldAddButton = replaceInstanceMethod("NSAlert", "addButtonWithTitle:", toImp(alertAddButton), "@@:@");
  oldDealloc = replaceInstanceMethod("NSAlert", "dealloc", toImp(alertDealloc), "v@:");
}

#endif
