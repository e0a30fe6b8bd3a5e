// On-the-spot composition through XIM. GNUstep's X back end opens the input
// method and gives each window an input context, but always one in which the
// input method shows its own preedit (root-window or over-the-spot style),
// and its text system only ever receives committed text. Once the back end
// is loaded:
//   - -[XIMInputServer ximCreateIC:] gives a window whose first responder is
//     a text input client (it answers setMarkedText:selectedRange:
//     replacementRange:) an input context with preedit callbacks, when the
//     input method offers that style; any other window, or a server without
//     it, gets GNUstep's own context. The context joins GNUstep's list of
//     contexts, so GNUstep focuses it, filters events through it and
//     destroys it as its own;
//   - the preedit callbacks (run inside XFilterEvent) keep the composition
//     (xim_preedit.h) and show it through the client's setMarkedText:, and
//     the candidate window is placed at the client's
//     firstRectForCharacterRange:actualRange: of the marked text;
//   - -[XIMInputServer lookupStringForEvent:window:keysym:] hands text the
//     input method commits to the client's insertText:replacementRange: at
//     once, in order with the callbacks, instead of as a key event queued
//     behind them;
//   - a key the input method did not take while marked text is shown is
//     held back (ximHoldsKeyEvents) until the composition is committed or
//     ends: the input method passes such a key (Space after a word) on
//     before it commits the word the key ended;
//   - -[NSTextInputContext discardMarkedText] resets the input context.
// Without an input method server nothing of this runs: GNUstep opens no XIM
// and creates no context, and key events are handled as before.
#include "platform/gnustep/gnustep_hooks.h"

#if !defined(__APPLE__)

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

#include "platform/x11/xim_preedit.h"
// Last: Xlib's macros (None, Bool, Status, True) must not reach the headers above.
#include <X11/Xlib.h>

namespace {

// How long a done callback waits for the commit or the next start that
// input methods send after it, before the composition counts as ended.
// ibus clears and ends its composition before it commits the word, and on
// a busy machine the commit can take a while.
constexpr double kDoneSettleSeconds = 0.5;
// How long a held-back key waits at most for the composition to end.
constexpr double kHoldLimitSeconds = 1.5;

using CreateIC = XIC (*)(id, SEL, Window);
using CloseIC = void (*)(id, SEL, XIC);
using Lookup = id (*)(id, SEL, XKeyEvent*, void*, KeySym*);
CreateIC originalCreateIC;
CloseIC originalCloseIC;
Lookup originalLookup;

// The input contexts made here, with their windows.
struct CallbackContext {
  XIC ic;
  Window window;
};
std::vector<CallbackContext>& contexts() {
  static std::vector<CallbackContext> all;
  return all;
}

XimPreedit preedit;
id heldEvents;  // retained NSMutableArray of key events held back, or nil
id heldResponder;
uint64_t holdGeneration;  // which hold a pending time limit belongs to
bool settleScheduled, spotScheduled, installedOnServer;
Class agentClass;

id app() { return msgs(cls("NSApplication"), "sharedApplication"); }

id currentServer() {
  static auto current = reinterpret_cast<id (*)()>(dlsym(RTLD_DEFAULT, "GSCurrentServer"));
  return current ? current() : nil;
}
Display* display() { return static_cast<Display*>(msgs<void*>(currentServer(), "serverDevice")); }
Window xWindowOf(id window) {
  if (!window) return 0;
  NSInteger number = msgs<NSInteger>(window, "windowNumber");
  return reinterpret_cast<Window>(msgs<void*>(currentServer(), "windowDevice:", static_cast<int>(number)));
}

bool isTextClient(id responder) {
  return responder &&
         msgs<BOOL>(responder, "respondsToSelector:", sel("setMarkedText:selectedRange:replacementRange:"));
}

// The key window's first responder when it is a text input client, else nil.
id textClient() {
  id responder = msgs(msgs(app(), "keyWindow"), "firstResponder");
  return isTextClient(responder) ? responder : nil;
}

XIC contextOfWindow(Window window) {
  for (const CallbackContext& c : contexts())
    if (c.window == window) return c.ic;
  return nullptr;
}

id windowOfX(Window xWindow) {
  id windows = msgs(app(), "windows");
  NSUInteger count = msgs<NSUInteger>(windows, "count");
  for (NSUInteger i = 0; i < count; ++i) {
    id window = msgs(windows, "objectAtIndex:", i);
    if (xWindowOf(window) == xWindow) return window;
  }
  return nil;
}

void perform(const char* selector, double delay) {
  msgs<void>(reinterpret_cast<id>(agentClass), "performSelector:withObject:afterDelay:", sel(selector),
             static_cast<id>(nullptr), delay);
}

// ---- Held-back keys ---------------------------------------------------------

// Hands the held keys to their responder's key bindings again, in order.
void releaseHeldKeys() {
  if (!heldEvents) return;
  id events = heldEvents;
  id responder = heldResponder;
  heldEvents = nil;
  heldResponder = nil;
  ++holdGeneration;
  msgs<void>(responder, "interpretKeyEvents:", events);
  msgs<void>(events, "release");
  msgs<void>(responder, "release");
}

// ---- The composition shown in the client --------------------------------

void scheduleSpotUpdate() {
  if (spotScheduled) return;
  spotScheduled = true;
  perform("updateSpot", 0);
}

void showPreedit() {
  id client = textClient();
  if (!client) return;
  std::string text = preeditUtf8(preedit);
  if (text.empty() && !msgs<BOOL>(client, "hasMarkedText")) return;
  id string = platformString(text.c_str());
  NSRange selected{preeditCaretUnits(preedit), 0};
  msgs<void>(client, "setMarkedText:selectedRange:replacementRange:", string, selected,
             NSRange{NSNotFound, 0});
  scheduleSpotUpdate();
}

// +[BrimletXimAgent updateSpot]: the candidate window goes below the marked
// text (or the caret), in the focus window's coordinates.
void agentUpdateSpot(id, SEL) {
  spotScheduled = false;
  id client = textClient();
  id window = msgs(app(), "keyWindow");
  Window xWindow = xWindowOf(window);
  XIC ic = contextOfWindow(xWindow);
  Display* dpy = display();
  if (!client || !ic || !dpy) return;
  NSRange range = msgs<BOOL>(client, "hasMarkedText") ? msgs<NSRange>(client, "markedRange")
                                                      : msgs<NSRange>(client, "selectedRange");
  if (range.location == NSNotFound) return;
  CGRect rect =
      msgs<CGRect>(client, "firstRectForCharacterRange:actualRange:", range, static_cast<NSRange*>(nullptr));
  int rootX = 0, rootY = 0;
  Window child;
  if (!XTranslateCoordinates(dpy, xWindow, DefaultRootWindow(dpy), 0, 0, &rootX, &rootY, &child)) return;
  double screenHeight = DisplayHeight(dpy, DefaultScreen(dpy));
  XPoint spot;
  spot.x = static_cast<short>(rect.origin.x - rootX);
  spot.y = static_cast<short>(screenHeight - rect.origin.y - rootY);
  XVaNestedList list = XVaCreateNestedList(0, XNSpotLocation, &spot, nullptr);
  if (!list) return;
  XSetICValues(ic, XNPreeditAttributes, list, nullptr);
  XFree(list);
}

// +[BrimletXimAgent settleDone]: no new composition began and nothing was
// committed since the done callback, so the composition is over: its marked
// text goes and the held keys come through.
void agentSettleDone(id, SEL) {
  settleScheduled = false;
  if (preedit.active) return;
  id client = textClient();
  if (client && msgs<BOOL>(client, "hasMarkedText"))
    msgs<void>(client, "setMarkedText:selectedRange:replacementRange:", platformString(""), NSRange{0, 0},
               NSRange{NSNotFound, 0});
  releaseHeldKeys();
}

// +[BrimletXimAgent holdLimit:]: a held key waited long enough; the shown
// composition is kept as committed text, the input method's is dropped, and
// the keys come through.
void agentHoldLimit(id, SEL, id generation) {
  if (!heldEvents || msgs<unsigned long long>(generation, "unsignedLongLongValue") != holdGeneration) return;
  id client = textClient();
  if (client && msgs<BOOL>(client, "hasMarkedText")) {
    msgs<void>(client, "unmarkText");
    XIC ic = contextOfWindow(xWindowOf(msgs(app(), "keyWindow")));
    if (ic) XFree(Xutf8ResetIC(ic));
    preeditDone(preedit);
  }
  releaseHeldKeys();
}

// ---- XIM callbacks ----------------------------------------------------------

int preeditStartCallback(XIC, XPointer, XPointer) {
  preeditStart(preedit);
  return -1;  // no limit on the preedit's length
}

void preeditDoneCallback(XIC, XPointer, XPointer) {
  preeditDone(preedit);
  if (settleScheduled) return;
  settleScheduled = true;
  perform("settleDone", kDoneSettleSeconds);
}

// The characters of a preedit draw in code points; false when the text has
// only feedback (the characters stay).
bool decodeText(const XIMText* text, std::u32string* out) {
  out->clear();
  if (!text) return true;
  if (text->encoding_is_wchar) {
    if (!text->string.wide_char) return false;
    for (unsigned short i = 0; i < text->length; ++i)
      out->push_back(static_cast<char32_t>(text->string.wide_char[i]));
    return true;
  }
  const char* bytes = text->string.multi_byte;
  if (!bytes) return false;
  // In the locale's encoding, which GNUstep set from the environment before opening the input method.
  std::mbstate_t state{};
  size_t left = strlen(bytes);
  while (left > 0) {
    wchar_t c;
    size_t n = mbrtowc(&c, bytes, left, &state);
    if (n == 0 || n > left) break;
    out->push_back(static_cast<char32_t>(c));
    bytes += n;
    left -= n;
  }
  return true;
}

void preeditDrawCallback(XIC, XPointer, XPointer data) {
  auto* draw = reinterpret_cast<XIMPreeditDrawCallbackStruct*>(data);
  if (!draw) return;
  std::u32string text;
  bool hasText = decodeText(draw->text, &text);
  preeditDraw(preedit, draw->caret, draw->chg_first, draw->chg_length, text.data(), text.size(), !hasText);
  showPreedit();
}

void preeditCaretCallback(XIC, XPointer, XPointer data) {
  auto* caret = reinterpret_cast<XIMPreeditCaretCallbackStruct*>(data);
  if (!caret) return;
  PreeditMotion motion = PreeditMotion::Other;
  switch (caret->direction) {
    case XIMForwardChar:
      motion = PreeditMotion::Forward;
      break;
    case XIMBackwardChar:
      motion = PreeditMotion::Backward;
      break;
    case XIMAbsolutePosition:
      motion = PreeditMotion::Absolute;
      break;
    case XIMLineStart:
      motion = PreeditMotion::LineStart;
      break;
    case XIMLineEnd:
      motion = PreeditMotion::LineEnd;
      break;
    default:
      break;
  }
  caret->position = static_cast<int>(preeditMoveCaret(preedit, motion, caret->position));
  showPreedit();
}

// ---- GNUstep's input server -------------------------------------------------

// The best style with preedit callbacks the input method offers, or 0.
XIMStyle callbackStyle(XIM xim) {
  XIMStyles* styles = nullptr;
  if (XGetIMValues(xim, XNQueryInputStyle, &styles, nullptr) != nullptr || !styles) return 0;
  XIMStyle best = 0;
  for (unsigned short i = 0; i < styles->count_styles; ++i) {
    XIMStyle style = styles->supported_styles[i];
    if (style == (XIMPreeditCallbacks | XIMStatusNothing)) best = style;
    if (style == (XIMPreeditCallbacks | XIMStatusNone) && !best) best = style;
  }
  XFree(styles);
  return best;
}

XIC serverCreateIC(id self, SEL op, Window window) {
  XIM* xim = static_cast<XIM*>(instanceVariableAddress(self, "xim"));
  XIC** list = static_cast<XIC**>(instanceVariableAddress(self, "xics"));
  int* count = static_cast<int*>(instanceVariableAddress(self, "num_xics"));
  XIMStyle style = xim && *xim && list && count ? callbackStyle(*xim) : 0;
  if (!style || !isTextClient(msgs(windowOfX(window), "firstResponder")))
    return originalCreateIC(self, op, window);

  static XIMCallback start{nullptr, castFunction<XIMProc>(preeditStartCallback)};
  static XIMCallback done{nullptr, castFunction<XIMProc>(preeditDoneCallback)};
  static XIMCallback draw{nullptr, castFunction<XIMProc>(preeditDrawCallback)};
  static XIMCallback caret{nullptr, castFunction<XIMProc>(preeditCaretCallback)};
  XPoint spot{0, 0};
  XVaNestedList attributes = XVaCreateNestedList(0, XNPreeditStartCallback, &start, XNPreeditDoneCallback,
                                                 &done, XNPreeditDrawCallback, &draw, XNPreeditCaretCallback,
                                                 &caret, XNSpotLocation, &spot, nullptr);
  if (!attributes) return originalCreateIC(self, op, window);
  XIC ic = XCreateIC(*xim, XNInputStyle, style, XNClientWindow, window, XNFocusWindow, window,
                     XNPreeditAttributes, attributes, nullptr);
  XFree(attributes);
  if (!ic) return originalCreateIC(self, op, window);
  // GNUstep destroys the contexts of its list (and aborts on one not in it).
  XIC* grown = static_cast<XIC*>(realloc(*list, sizeof(XIC) * (static_cast<size_t>(*count) + 1)));
  if (!grown) {
    XDestroyIC(ic);
    return originalCreateIC(self, op, window);
  }
  *list = grown;
  grown[(*count)++] = ic;
  contexts().push_back({ic, window});
  return ic;
}

void serverCloseIC(id self, SEL op, XIC ic) {
  auto& all = contexts();
  for (auto it = all.begin(); it != all.end(); ++it) {
    if (it->ic == ic) {
      all.erase(it);
      break;
    }
  }
  originalCloseIC(self, op, ic);
}

id serverLookup(id self, SEL op, XKeyEvent* event, void* windowDevice, KeySym* keysym) {
  id keys = originalLookup(self, op, event, windowDevice, keysym);
  // A commit arrives as a key press of key code 0 carrying the text.
  if (!event || event->type != KeyPress || event->keycode != 0 || !contextOfWindow(event->window))
    return keys;
  if (msgs<NSUInteger>(keys, "length") == 0) return keys;
  id client = textClient();
  if (!client) return keys;
  // The commit takes the marked text's place. The composition the input
  // method still reports is not shown again here: ibus ends it only after
  // the commit, and the next draw shows whatever goes on behind it.
  msgs<void>(client, "insertText:replacementRange:", keys, NSRange{NSNotFound, 0});
  scheduleSpotUpdate();
  releaseHeldKeys();
  if (keysym) *keysym = NoSymbol;
  return platformString("");
}

// -[NSTextInputContext discardMarkedText]: the input method drops its composition too.
void contextDiscardMarkedText(id self, SEL) {
  id client = msgs(self, "client");
  XIC ic = contextOfWindow(xWindowOf(msgs(client, "window")));
  if (!ic) return;
  XFree(Xutf8ResetIC(ic));
  preeditDone(preedit);
  releaseHeldKeys();
}

void installOnServer() {
  if (installedOnServer || !objc_getClass("XIMInputServer")) return;
  installedOnServer = true;
  originalCreateIC = castFunction<CreateIC>(
      replaceInstanceMethod("XIMInputServer", "ximCreateIC:", toImp(serverCreateIC), "^{_XIC=}24@0:8Q16"));
  originalCloseIC = castFunction<CloseIC>(
      replaceInstanceMethod("XIMInputServer", "ximCloseIC:", toImp(serverCloseIC), "v24@0:8^{_XIC=}16"));
  originalLookup = castFunction<Lookup>(replaceInstanceMethod(
      "XIMInputServer", "lookupStringForEvent:window:keysym:", toImp(serverLookup), "@40@0:8^v16^v24^Q32"));
}

// +[BrimletXimAgent bundleDidLoad:]: the X back end is a bundle loaded by
// +[NSApplication sharedApplication], before any window exists.
void agentBundleDidLoad(id self, SEL, id) {
  installOnServer();
  if (installedOnServer)
    msgs<void>(msgs(cls("NSNotificationCenter"), "defaultCenter"), "removeObserver:", self);
}

}  // namespace

bool ximHoldsKeyEvents(id responder, id events) {
  if (contexts().empty() || !responder || !msgs<BOOL>(responder, "respondsToSelector:", sel("hasMarkedText")))
    return false;
  // While marked text is shown, and after a composition ended until its
  // commit (or the settling time) comes: ibus ends the composition, passes
  // the key on and only then commits.
  if (!heldEvents && !settleScheduled && !msgs<BOOL>(responder, "hasMarkedText")) return false;
  NSUInteger count = msgs<NSUInteger>(events, "count");
  for (NSUInteger i = 0; i < count; ++i) {
    id event = msgs(events, "objectAtIndex:", i);
    if (msgs<NSUInteger>(event, "type") != 10 /* NSKeyDown */ || msgs<unsigned short>(event, "keyCode") == 0)
      return false;
  }
  if (heldEvents && heldResponder != responder) releaseHeldKeys();
  if (!heldEvents) {
    heldEvents = msgs(cls("NSMutableArray"), "new");
    heldResponder = msgs(responder, "retain");
    id generation =
        msgs(cls("NSNumber"), "numberWithUnsignedLongLong:", static_cast<unsigned long long>(holdGeneration));
    msgs<void>(reinterpret_cast<id>(agentClass), "performSelector:withObject:afterDelay:", sel("holdLimit:"),
               generation, kHoldLimitSeconds);
  }
  msgs<void>(heldEvents, "addObjectsFromArray:", events);
  return true;
}

void installGnustepXimAdditions() {
  if (agentClass) return;
  Class klass = objc_allocateClassPair(objc_getClass("NSObject"), "BrimletXimAgent", 0);
  if (!klass) return;
  objc_registerClassPair(klass);
  Class meta = object_getClass(reinterpret_cast<id>(klass));
  class_addMethod(meta, sel("updateSpot"), toImp(agentUpdateSpot), "v@:");
  class_addMethod(meta, sel("settleDone"), toImp(agentSettleDone), "v@:");
  class_addMethod(meta, sel("holdLimit:"), toImp(agentHoldLimit), "v@:@");
  class_addMethod(meta, sel("bundleDidLoad:"), toImp(agentBundleDidLoad), "v@:@");
  agentClass = klass;
  replaceInstanceMethod("NSTextInputContext", "discardMarkedText", toImp(contextDiscardMarkedText), "v@:");
  installOnServer();
  if (!installedOnServer)
    msgs<void>(msgs(cls("NSNotificationCenter"), "defaultCenter"),
               "addObserver:selector:name:object:", reinterpret_cast<id>(klass), sel("bundleDidLoad:"),
               gnustepStringConstant("NSBundleDidLoadNotification", "NSBundleDidLoadNotification"),
               static_cast<id>(nullptr));
}

#endif
