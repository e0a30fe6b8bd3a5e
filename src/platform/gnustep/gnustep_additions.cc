#include "platform/gnustep/gnustep_additions.h"

#if !defined(__APPLE__)

#include <dlfcn.h>

#include <cstring>

#include "platform/gnustep/gnustep_hooks.h"
#include "platform/gnustep/gnustep_theme.h"
#include "platform/objc_msg.h"

namespace {

// -[NSString getBytes:maxLength:usedLength:encoding:options:range:remainingRange:]
// Converts the characters of `range` and copies as many whole characters as
// fit in `maxLength` bytes; with a null buffer nothing is copied and the used
// length is that of the whole range. Only UTF-8 needs a character-boundary
// cut here. NO (used length 0) when the characters cannot be converted.
BOOL stringGetBytes(id self, SEL, void* buffer, NSUInteger maxLength, NSUInteger* usedLength,
                    NSUInteger encoding, NSUInteger /*options*/, NSRange range, NSRange* remaining) {
  id sub = msgs(self, "substringWithRange:", range);
  id data = msgs(sub, "dataUsingEncoding:allowLossyConversion:", encoding, static_cast<BOOL>(NO));
  if (!data) {
    if (usedLength) *usedLength = 0;
    if (remaining) *remaining = range;
    return NO;
  }
  NSUInteger length = msgs<NSUInteger>(data, "length");
  const uint8_t* bytes = static_cast<const uint8_t*>(msgs<const void*>(data, "bytes"));
  NSUInteger take = (!buffer || length < maxLength) ? length : maxLength;
  if (encoding == NSUTF8StringEncoding && take < length)
    while (take > 0 && (bytes[take] & 0xC0) == 0x80) --take;
  if (buffer && take) memcpy(buffer, bytes, take);
  if (usedLength) *usedLength = take;
  if (remaining) {
    NSUInteger units = range.length;
    if (take != length) {
      id done = msgs(cls("NSString"), "alloc");
      done = msgs(done, "initWithBytes:length:encoding:", bytes, take, encoding);
      units = msgs<NSUInteger>(done, "length");
      msgs<void>(done, "release");
    }
    *remaining = NSRange{range.location + units, range.length - units};
  }
  return YES;
}

bool installed = false;

}  // namespace

bool addInstanceMethodIfMissing(const char* className, const char* selector, IMP imp, const char* types) {
  Class klass = objc_getClass(className);
  if (!klass || class_getInstanceMethod(klass, sel(selector))) return false;
  return class_addMethod(klass, sel(selector), imp, types);
}

bool addClassMethodIfMissing(const char* className, const char* selector, IMP imp, const char* types) {
  Class klass = objc_getClass(className);
  if (!klass) return false;
  Class meta = object_getClass(reinterpret_cast<id>(klass));
  if (class_getInstanceMethod(meta, sel(selector))) return false;
  return class_addMethod(meta, sel(selector), imp, types);
}

IMP replaceInstanceMethod(const char* className, const char* selector, IMP imp, const char* types) {
  Class klass = objc_getClass(className);
  if (!klass) return nullptr;
  Method old = class_getInstanceMethod(klass, sel(selector));
  IMP previous = old ? method_getImplementation(old) : nullptr;
  class_replaceMethod(klass, sel(selector), imp, old ? method_getTypeEncoding(old) : types);
  return previous;
}

void* instanceVariableAddress(id object, const char* name) {
  if (!object) return nullptr;
  Ivar ivar = class_getInstanceVariable(object_getClass(object), name);
  if (!ivar) return nullptr;
  return reinterpret_cast<char*>(object) + ivar_getOffset(ivar);
}

id gnustepStringConstant(const char* symbol, const char* fallback) {
  void* address = dlsym(RTLD_DEFAULT, symbol);
  if (address) {
    id value = *static_cast<id*>(address);
    if (value) return value;
  }
  return platformString(fallback);
}

id platformString(const char* utf8) {
  if (!utf8) return nil;
  return msgs(cls("NSString"), "stringWithUTF8String:", utf8);
}

void installGnustepAdditions() {
  if (installed) return;
  installed = true;
  // The outermost pool of the process: objects autoreleased before the
  // program makes its own pools (while it reads its relay file, say) collect
  // here instead of leaking with a warning. It is never drained.
  msgs(cls("NSAutoreleasePool"), "new");
  id pool = msgs(cls("NSAutoreleasePool"), "new");
  installGnustepCommandLine();
  // Before anything else: looking methods up initializes GNUstep's classes,
  // and some of them read the defaults as they do (the input manager reads
  // its key bindings once).
  installGnustepDefaults();
  addInstanceMethodIfMissing("NSString",
                             "getBytes:maxLength:usedLength:encoding:options:range:remainingRange:",
                             toImp(stringGetBytes), "c@:^vQ^QQQ{_NSRange=QQ}^{_NSRange=QQ}");
  installGnustepApplicationAdditions();
  installGnustepPasteboardAdditions();
  installGnustepXdndAdditions();
  installGnustepUrlAdditions();
  installGnustepAlertAdditions();
  installGnustepKeyEventAdditions();
  installGnustepMenuAdditions();
  installGnustepMenuKeyAdditions();
  installGnustepScrollViewAdditions();
  installGnustepDocumentEditedAdditions();
  installGnustepFontManagerAdditions();
  installGnustepScaleFactorAdditions();
  installGnustepImageAdditions();
  installGnustepLanguageAdditions();
  installGnustepXimAdditions();
  installGnustepTextViewInputAdditions();
  installGnustepFrameExtentsAdditions();
  installGnustepWindowNameAdditions();
  installGnustepPointerLocationAdditions();
  installGnustepEventOrderAdditions();
  installGnustepFileChooserAdditions();
  installGnustepNotificationServerAdditions();
  // Last: the theme draws with what the additions above give.
  installGnustepTheme();
  installGnustepAppearance();
  msgs<void>(pool, "drain");
}

#endif
