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
//   - so is every key-down that comes to the application meanwhile
//     (ximHoldsKeyEvent), before menus and buttons see it: a shortcut
//     (Ctrl+S) or a button's key (Return) acts after the keys typed before
//     it and after the commit of the composition it ended, which ibus sends
//     after it passes the shortcut on. Such keys go back to the front of
//     the application's queue, in order, when the held ones are released;
//   - -[NSTextInputContext discardMarkedText] resets the input context.
// The input contexts are kept here, one per X window, not in GNUstep's
// window devices: -[XIMInputServer ximFocusICWindow:] creates and focuses
// them, -[XIMInputServer lookupStringForEvent:window:keysym:] reads keys
// through them and -[XGServer termwindow:] destroys them with their window.
// That is what lets the input method come and go:
//   - when its server goes away, Xlib calls the XIM's destroy callback and
//     then frees the XIM and every context. There the contexts are dropped
//     without another call into them, GNUstep is left without an XIM (its
//     list of contexts emptied, not destroyed), the composition shown is
//     kept as typed text, and keys go on as plain keys;
//   - XRegisterIMInstantiateCallback watches for a server, the same one
//     gone or one that was not there at start; when it comes, GNUstep opens
//     the XIM again and the key window gets a new context.
// Without an input method server nothing else of this runs: GNUstep opens
// no XIM and creates no context, and key events are handled as before.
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
#include <X11/Xutil.h>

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
using TermWindow = void (*)(id, SEL, int);
using CloseIm = void (*)(id, SEL);
CloseIm originalCloseIm;
CreateIC originalCreateIC;
CloseIC originalCloseIC;
TermWindow originalTermWindow;

// The live input contexts, with their windows; `callbacks` for the ones
// with preedit callbacks made here, false for GNUstep's own.
struct InputContext {
  XIC ic;
  Window window;
  bool callbacks;
};
std::vector<InputContext>& contexts() {
  static std::vector<InputContext> all;
  return all;
}

XIM watchedIm;  // the XIM whose destroy callback is set
bool waitingForServer, reopenScheduled;

XimPreedit preedit;
id heldEvents;  // retained NSMutableArray of key events held back, or nil
id heldResponder;
// Key-down events held back before the application dispatched them
// (retained NSMutableArray, or nil), all typed after those in heldEvents;
// and those handed back to its queue, not yet dispatched again.
id heldAppEvents, releasedAppEvents;
// The released event being dispatched again (retained, or nil), and true
// while held keys go to their responder: neither waits for a composition to
// settle again.
id releasedInFlight;
bool releasing;
uint64_t holdGeneration;  // which hold a pending time limit belongs to
bool settleScheduled, spotScheduled, installedOnServer;
Class agentClass;

id app() { return msgs(cls("NSApplication"), "sharedApplication"); }

// An autoreleased string of UTF-8 bytes; nil when they are not UTF-8.
id stringFromUtf8(const void* bytes, size_t length) {
  id string = msgs(msgs(cls("NSString"), "alloc"), "initWithBytes:length:encoding:", bytes,
                   static_cast<NSUInteger>(length), NSUInteger{4} /* NSUTF8StringEncoding */);
  return msgs(string, "autorelease");
}

id currentServer() {
  static auto current = reinterpret_cast<id (*)()>(dlsym(RTLD_DEFAULT, "GSCurrentServer"));
  return current ? current() : nil;
}
// GNUstep's XIMInputServer, read from the X server object each time: it
// goes (and the ivar with it) before the windows do when the program ends.
id gnustepInputServer() {
  id* server = static_cast<id*>(instanceVariableAddress(currentServer(), "inputServer"));
  return server ? *server : nil;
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

// The context with preedit callbacks of `window`, or null.
XIC contextOfWindow(Window window) {
  for (const InputContext& c : contexts())
    if (c.window == window && c.callbacks) return c.ic;
  return nullptr;
}

// Any live context of `window`, or null.
XIC anyContextOfWindow(Window window) {
  for (const InputContext& c : contexts())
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

// The run loop modes the agent's timers run in: a modal panel's field and a
// menu being tracked compose too.
id agentModes() {
  static id modes =
      msgs(msgs(cls("NSArray"), "alloc"),
           "initWithObjects:", gnustepStringConstant("NSDefaultRunLoopMode", "NSDefaultRunLoopMode"),
           gnustepStringConstant("NSModalPanelRunLoopMode", "NSModalPanelRunLoopMode"),
           gnustepStringConstant("NSEventTrackingRunLoopMode", "NSEventTrackingRunLoopMode"),
           static_cast<id>(nullptr));
  return modes;
}

void performWith(const char* selector, id argument, double delay) {
  msgs<void>(reinterpret_cast<id>(agentClass),
             "performSelector:withObject:afterDelay:inModes:", sel(selector), argument, delay, agentModes());
}

void perform(const char* selector, double delay) { performWith(selector, nullptr, delay); }

// The composition ended with a commit: no settling time is waited for any more.
void cancelSettle() {
  if (!settleScheduled) return;
  settleScheduled = false;
  msgs<void>(cls("NSObject"),
             "cancelPreviousPerformRequestsWithTarget:selector:object:", reinterpret_cast<id>(agentClass),
             sel("settleDone"), static_cast<id>(nullptr));
}

// A time limit for the hold that begins now.
void limitHold() {
  id generation =
      msgs(cls("NSNumber"), "numberWithUnsignedLongLong:", static_cast<unsigned long long>(holdGeneration));
  performWith("holdLimit:", generation, kHoldLimitSeconds);
}

bool holding() { return heldEvents || (heldAppEvents && msgs<NSUInteger>(heldAppEvents, "count") > 0); }

// ---- Held-back keys ---------------------------------------------------------

// Hands the held keys to their responder's key bindings again, in order,
// then the key-down events held before dispatch back to the front of the
// application's queue (from the event loop: a shortcut's action may run a
// modal panel, which it must not do inside the X event handling that
// releases it).
void releaseHeldKeys() {
  if (!holding()) return;
  ++holdGeneration;
  if (heldEvents) {
    id events = heldEvents;
    id responder = heldResponder;
    heldEvents = nil;
    heldResponder = nil;
    releasing = true;
    msgs<void>(responder, "interpretKeyEvents:", events);
    releasing = false;
    msgs<void>(events, "release");
    msgs<void>(responder, "release");
  }
  if (!heldAppEvents) return;
  id events = heldAppEvents;
  heldAppEvents = nil;
  if (!releasedAppEvents) releasedAppEvents = msgs(cls("NSMutableArray"), "new");
  msgs<void>(releasedAppEvents, "addObjectsFromArray:", events);
  for (NSUInteger i = msgs<NSUInteger>(events, "count"); i > 0; --i)
    msgs<void>(app(), "postEvent:atStart:", msgs(events, "objectAtIndex:", i - 1), static_cast<BOOL>(YES));
  msgs<void>(events, "release");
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
  if (!holding() || msgs<unsigned long long>(generation, "unsignedLongLongValue") != holdGeneration) return;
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

// GNUstep's own context for `window`, kept with the others.
XIC gnustepContext(id self, SEL op, Window window) {
  XIC ic = originalCreateIC(self, op, window);
  if (ic) contexts().push_back({ic, window, false});
  return ic;
}

XIC serverCreateIC(id self, SEL op, Window window) {
  XIM* xim = static_cast<XIM*>(instanceVariableAddress(self, "xim"));
  XIC** list = static_cast<XIC**>(instanceVariableAddress(self, "xics"));
  int* count = static_cast<int*>(instanceVariableAddress(self, "num_xics"));
  XIMStyle style = xim && *xim && list && count ? callbackStyle(*xim) : 0;
  if (!style || !isTextClient(msgs(windowOfX(window), "firstResponder")))
    return gnustepContext(self, op, window);

  static XIMCallback start{nullptr, castFunction<XIMProc>(preeditStartCallback)};
  static XIMCallback done{nullptr, castFunction<XIMProc>(preeditDoneCallback)};
  static XIMCallback draw{nullptr, castFunction<XIMProc>(preeditDrawCallback)};
  static XIMCallback caret{nullptr, castFunction<XIMProc>(preeditCaretCallback)};
  XPoint spot{0, 0};
  XVaNestedList attributes = XVaCreateNestedList(0, XNPreeditStartCallback, &start, XNPreeditDoneCallback,
                                                 &done, XNPreeditDrawCallback, &draw, XNPreeditCaretCallback,
                                                 &caret, XNSpotLocation, &spot, nullptr);
  if (!attributes) return gnustepContext(self, op, window);
  XIC ic = XCreateIC(*xim, XNInputStyle, style, XNClientWindow, window, XNFocusWindow, window,
                     XNPreeditAttributes, attributes, nullptr);
  XFree(attributes);
  if (!ic) return gnustepContext(self, op, window);
  // GNUstep destroys the contexts of its list (and aborts on one not in it).
  XIC* grown = static_cast<XIC*>(realloc(*list, sizeof(XIC) * (static_cast<size_t>(*count) + 1)));
  if (!grown) {
    XDestroyIC(ic);
    return gnustepContext(self, op, window);
  }
  *list = grown;
  grown[(*count)++] = ic;
  contexts().push_back({ic, window, true});
  return ic;
}

void serverCloseIC(id self, SEL op, XIC ic) {
  auto& all = contexts();
  for (auto it = all.begin(); it != all.end(); ++it) {
    if (it->ic == ic) {
      all.erase(it);
      originalCloseIC(self, op, ic);
      return;
    }
  }
  // Not a live context (GNUstep aborts on one it does not know).
}

// -[XIMInputServer ximClose]: GNUstep destroys every context and closes the
// XIM (as the input server goes); none of them is live any more.
void serverCloseIm(id self, SEL op) {
  contexts().clear();
  watchedIm = nullptr;
  preeditDone(preedit);
  originalCloseIm(self, op);
}

// -[XGServer termwindow:]: the window's context goes with the window.
void serverTermWindow(id self, SEL op, int number) {
  Window window = reinterpret_cast<Window>(msgs<void*>(self, "windowDevice:", number));
  XIC ic = window ? anyContextOfWindow(window) : nullptr;
  id inputServer = gnustepInputServer();
  if (ic && inputServer) msgs<void>(inputServer, "ximCloseIC:", ic);
  originalTermWindow(self, op, number);
}

// The window device's X window: its second field, after the display.
Window identOfDevice(void* windowDevice) { return static_cast<Window*>(windowDevice)[1]; }

// ---- The input method's server coming and going ------------------------

void registerForServer();

// The XIM's destroy callback, called by Xlib when the server went away,
// just before it frees the XIM and all its contexts.
void imDestroyed(XIM xim, XPointer, XPointer) {
  if (xim != watchedIm) return;
  watchedIm = nullptr;
  if (id inputServer = gnustepInputServer()) {
    XIM* serverXim = static_cast<XIM*>(instanceVariableAddress(inputServer, "xim"));
    XIC** list = static_cast<XIC**>(instanceVariableAddress(inputServer, "xics"));
    int* count = static_cast<int*>(instanceVariableAddress(inputServer, "num_xics"));
    if (serverXim && *serverXim == xim) *serverXim = nullptr;
    // The contexts are Xlib's to free; only GNUstep's list of them goes.
    if (list && count) {
      free(*list);
      *list = nullptr;
      *count = 0;
    }
  }
  contexts().clear();
  // What the input method showed is kept as typed text.
  preeditDone(preedit);
  id client = textClient();
  if (client && msgs<BOOL>(client, "hasMarkedText")) msgs<void>(client, "unmarkText");
  releaseHeldKeys();
  registerForServer();
}

void watchIm(XIM xim) {
  if (!xim || xim == watchedIm) return;
  static XIMCallback destroyed{nullptr, castFunction<XIMProc>(imDestroyed)};
  if (XSetIMValues(xim, XNDestroyCallback, &destroyed, nullptr) == nullptr) watchedIm = xim;
}

// Xlib's call when an input method server of the user's choice starts; the
// XIM is opened again from the run loop.
void imInstantiated(Display*, XPointer, XPointer) {
  if (reopenScheduled) return;
  reopenScheduled = true;
  perform("reopenIm", 0);
}

void registerForServer() {
  Display* dpy = display();
  if (waitingForServer || !dpy) return;
  waitingForServer = XRegisterIMInstantiateCallback(dpy, nullptr, nullptr, nullptr,
                                                    castFunction<XIDProc>(imInstantiated), nullptr);
}

// +[BrimletXimAgent reopenIm]: GNUstep opens the XIM again and the key window gets its context.
void agentReopenIm(id, SEL) {
  reopenScheduled = false;
  Display* dpy = display();
  id inputServer = gnustepInputServer();
  if (!dpy || !inputServer) return;
  if (waitingForServer) {
    XUnregisterIMInstantiateCallback(dpy, nullptr, nullptr, nullptr, castFunction<XIDProc>(imInstantiated),
                                     nullptr);
    waitingForServer = false;
  }
  XIM* xim = static_cast<XIM*>(instanceVariableAddress(inputServer, "xim"));
  if (!xim) return;
  if (!*xim && !msgs<BOOL>(inputServer, "ximInit:", static_cast<void*>(dpy))) *xim = nullptr;
  if (!*xim) {
    registerForServer();
    return;
  }
  watchIm(*xim);
  id window = msgs(app(), "keyWindow");
  if (!window) return;
  void* device = msgs<void*>(cls("XGServer"),
                             "_windowWithTag:", static_cast<int>(msgs<NSInteger>(window, "windowNumber")));
  if (device) msgs<void>(inputServer, "ximFocusICWindow:", device);
}

// -[XIMInputServer ximFocusICWindow:]: the window's context, made when it has none, gets the focus.
void serverFocusICWindow(id self, SEL, void* windowDevice) {
  XIM* xim = static_cast<XIM*>(instanceVariableAddress(self, "xim"));
  if (!xim || !*xim) {
    registerForServer();
    return;
  }
  watchIm(*xim);
  if (!windowDevice) return;
  Window window = identOfDevice(windowDevice);
  XIC ic = anyContextOfWindow(window);
  if (!ic) ic = msgs<XIC>(self, "ximCreateIC:", window);
  if (ic) XSetICFocus(ic);
}

// The text and key symbol of a key event, through the window's live
// context when it has one (an input method may compose or commit), as
// plain keys otherwise: what GNUstep's lookup does, without its context.
id lookupKeys(XKeyEvent* event, KeySym* keysymOut) {
  char buffer[512];
  KeySym keysym = 0;
  XIC ic = event ? anyContextOfWindow(event->window) : nullptr;
  if (ic && event->type == KeyPress) {
    Status status = 0;
    int count = Xutf8LookupString(ic, event, buffer, sizeof buffer, &keysym, &status);
    if ((status == XLookupKeySym || status == XLookupBoth) && keysymOut) *keysymOut = keysym;
    if (count <= 0 || status == XBufferOverflow) return nil;
    return stringFromUtf8(buffer, static_cast<size_t>(count));
  }
  if (!event) return nil;
  int count = XLookupString(event, buffer, sizeof buffer, &keysym, nullptr);
  if (keysymOut) *keysymOut = keysym;
  if (count <= 0) return nil;
  // One byte is Latin-1; more are taken for UTF-8, as GNUstep takes them.
  if (count == 1) {
    uint8_t byte = static_cast<uint8_t>(buffer[0]);
    uint8_t utf8[2];
    if (byte < 0x80) return stringFromUtf8(buffer, 1);
    utf8[0] = static_cast<uint8_t>(0xC0 | (byte >> 6));
    utf8[1] = static_cast<uint8_t>(0x80 | (byte & 0x3F));
    return stringFromUtf8(utf8, 2);
  }
  return stringFromUtf8(buffer, static_cast<size_t>(count));
}

id serverLookup(id, SEL, XKeyEvent* event, void*, KeySym* keysym) {
  id keys = lookupKeys(event, keysym);
  // A commit arrives as a key press of key code 0 carrying the text.
  if (!event || event->type != KeyPress || event->keycode != 0 || !contextOfWindow(event->window))
    return keys;
  if (!keys || msgs<NSUInteger>(keys, "length") == 0) return keys;
  id client = textClient();
  if (!client) return keys;
  // The commit takes the marked text's place. The composition the input
  // method still reports is not shown again here: ibus ends it only after
  // the commit, and the next draw shows whatever goes on behind it.
  msgs<void>(client, "insertText:replacementRange:", keys, NSRange{NSNotFound, 0});
  scheduleSpotUpdate();
  cancelSettle();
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
  replaceInstanceMethod("XIMInputServer", "lookupStringForEvent:window:keysym:", toImp(serverLookup),
                        "@40@0:8^v16^v24^Q32");
  replaceInstanceMethod("XIMInputServer", "ximFocusICWindow:", toImp(serverFocusICWindow), "v24@0:8^v16");
  originalCloseIm = castFunction<CloseIm>(
      replaceInstanceMethod("XIMInputServer", "ximClose", toImp(serverCloseIm), "v16@0:8"));
  originalTermWindow = castFunction<TermWindow>(
      replaceInstanceMethod("XGServer", "termwindow:", toImp(serverTermWindow), "v20@0:8i16"));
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
  // the key on and only then commits. Keys released from a hold waited for
  // the settling already.
  bool released =
      releasing || (releasedInFlight &&
                    msgs<NSUInteger>(events, "indexOfObjectIdenticalTo:", releasedInFlight) != NSNotFound);
  if (!heldEvents && (released || !settleScheduled) && !msgs<BOOL>(responder, "hasMarkedText")) return false;
  NSUInteger count = msgs<NSUInteger>(events, "count");
  for (NSUInteger i = 0; i < count; ++i) {
    id event = msgs(events, "objectAtIndex:", i);
    if (msgs<NSUInteger>(event, "type") != 10 /* NSKeyDown */ || msgs<unsigned short>(event, "keyCode") == 0)
      return false;
  }
  if (heldEvents && heldResponder != responder) releaseHeldKeys();
  if (!heldEvents) {
    if (!holding()) limitHold();
    heldEvents = msgs(cls("NSMutableArray"), "new");
    heldResponder = msgs(responder, "retain");
  }
  msgs<void>(heldEvents, "addObjectsFromArray:", events);
  return true;
}

bool ximHoldsKeyEvent(id event) {
  if (releasedInFlight) msgs<void>(releasedInFlight, "release");
  releasedInFlight = nil;
  if (!event || msgs<NSUInteger>(event, "type") != 10 /* NSKeyDown */) return false;
  // A commit's key event: its text is in already.
  if (msgs<unsigned short>(event, "keyCode") == 0) return false;
  bool released = false;
  if (releasedAppEvents) {
    NSUInteger at = msgs<NSUInteger>(releasedAppEvents, "indexOfObjectIdenticalTo:", event);
    if (at != NSNotFound) {
      released = true;
      releasedInFlight = msgs(event, "retain");
      msgs<void>(releasedAppEvents, "removeObjectAtIndex:", at);
    }
  }
  if (contexts().empty()) return false;
  // Behind held keys, behind marked text (ibus passes a shortcut on before
  // it commits the composition the shortcut ended) and while a composition
  // settles; a released key waited for the settling already.
  id client = textClient();
  bool marked = client && msgs<BOOL>(client, "respondsToSelector:", sel("hasMarkedText")) &&
                msgs<BOOL>(client, "hasMarkedText");
  if (!holding() && !marked && (released || !settleScheduled)) return false;
  if (!holding()) limitHold();
  if (!heldAppEvents) heldAppEvents = msgs(cls("NSMutableArray"), "new");
  msgs<void>(heldAppEvents, "addObject:", event);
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
  class_addMethod(meta, sel("reopenIm"), toImp(agentReopenIm), "v@:");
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
