// Helpers for the GNUstep additions: adding a method only where GNUstep has
// none, putting an implementation in place of GNUstep's own while keeping the
// old one to call, and reaching a private instance variable by name. Nothing
// here is used outside src/platform.
#pragma once

#if !defined(__APPLE__)

#include "platform/objc_msg.h"

// Adds an instance method to `className` unless the class (or a superclass)
// already has one; false when the class is missing or the method existed.
bool addInstanceMethodIfMissing(const char* className, const char* selector, IMP imp, const char* types);
// Adds a class method the same way.
bool addClassMethodIfMissing(const char* className, const char* selector, IMP imp, const char* types);
// Puts `imp` in place of the class's own or inherited instance method and
// returns the implementation it replaces (null when there was none or the
// class is missing). The types are taken from the replaced method when it
// exists, else `types`.
IMP replaceInstanceMethod(const char* className, const char* selector, IMP imp, const char* types);
// Address of the instance variable `name` inside `object`; null when the
// object is nil or its class has no such variable.
void* instanceVariableAddress(id object, const char* name);
// A constant NSString exported by GNUstep under `symbol` (such as
// "NSStringPboardType"); `fallback` as a platform string when not found.
id gnustepStringConstant(const char* symbol, const char* fallback);
// Platform string from UTF-8 (autoreleased); nil for null.
id platformString(const char* utf8);
// True when an EWMH window manager runs on $DISPLAY (gnustep_defaults.cc).
bool windowManagerRunning();
// Runs `install` at once when GNUstep's X back end (its bundle) is loaded,
// else as soon as it loads (gnustep_back_end.cc).
void whenBackEndLoaded(void (*install)());
// Installers of each group of additions, called by installGnustepAdditions.
void installGnustepApplicationAdditions();
void installGnustepPasteboardAdditions();
void installGnustepXdndAdditions();
void installGnustepUrlAdditions();
void installGnustepAlertAdditions();
void installGnustepKeyEventAdditions();
void installGnustepMenuAdditions();
void installGnustepMenuKeyAdditions();
void installGnustepScrollViewAdditions();
void installGnustepDocumentEditedAdditions();
void installGnustepFontManagerAdditions();
void installGnustepScaleFactorAdditions();
void installGnustepImageAdditions();
void installGnustepLanguageAdditions();
void installGnustepDefaults();
void installGnustepCommandLine();
void installGnustepXimAdditions();
void installGnustepTextViewInputAdditions();
void installGnustepFrameExtentsAdditions();
void installGnustepWindowNameAdditions();
void installGnustepPointerLocationAdditions();
void installGnustepEventOrderAdditions();
void installGnustepFileChooserAdditions();
void installGnustepNotificationServerAdditions();
// After the theme: its dark variant when the desktop prefers dark (gnustep_appearance.cc).
void installGnustepAppearance();

// True when the input method's composition holds `events` (key-down events
// it passed on while marked text is shown) back, to hand them to
// `responder`'s interpretKeyEvents: once the composition is committed or
// ends (gnustep_xim.cc); false, with nothing kept, otherwise.
bool ximHoldsKeyEvents(id responder, id events);
// True when `event`, a key-down the application is about to dispatch, is held
// back behind the keys held above, marked text or a composition settling, to
// go back to the front of the application's queue once they are released
// (gnustep_xim.cc); false, with nothing kept, otherwise.
bool ximHoldsKeyEvent(id event);

#endif
