#include "platform/primary_selection.h"

#if defined(__APPLE__)

bool offerPrimarySelection(PrimaryTextSource) { return false; }
void withdrawPrimarySelection() {}
bool holdsPrimarySelection() { return false; }
bool primaryOfferIsFresh() { return false; }
id readPrimarySelection() { return nil; }

#else

#include "platform/gnustep_hooks.h"

// GNUstep's pasteboard server keeps the X primary selection in the
// pasteboard named "Selection", as it keeps the clipboard in the general
// one. The offer declares the text type with an owner object of our own,
// which the server asks for the text only when someone pastes, and which it
// tells when another program takes the selection.
namespace {

PrimaryTextSource textSource;
id owner;        // the one BrimletPrimaryOwner, made on first offer
bool held;       // our offer holds the selection, as far as the server told us
bool textRead;   // the server has asked for the text since the offer
int heldChange;  // the pasteboard's change count of our offer

id selectionPasteboard() {
  static id pasteboard =
      msgs(msgs(cls("NSPasteboard"), "pasteboardWithName:", platformString("Selection")), "retain");
  return pasteboard;
}

id textType() { return platformString("public.utf8-plain-text"); }

// -[BrimletPrimaryOwner pasteboard:provideDataForType:]: the source's text now;
// an empty selection gives no data, which the requesting program sees as none.
void ownerProvideData(id, SEL, id pasteboard, id type) {
  textRead = true;
  id text = textSource ? textSource() : nil;
  if (text) msgs<BOOL>(pasteboard, "setString:forType:", text, type);
}

// -[BrimletPrimaryOwner pasteboardChangedOwner:]: another owner took the selection.
void ownerChangedOwner(id, SEL, id) { held = false; }

id primaryOwner() {
  if (owner) return owner;
  Class klass = objc_getClass("BrimletPrimaryOwner");
  if (!klass) {
    klass = objc_allocateClassPair(objc_getClass("NSObject"), "BrimletPrimaryOwner", 0);
    class_addMethod(klass, sel("pasteboard:provideDataForType:"), toImp(ownerProvideData), "v@:@@");
    class_addMethod(klass, sel("pasteboardChangedOwner:"), toImp(ownerChangedOwner), "v@:@");
    objc_registerClassPair(klass);
  }
  owner = msgs(msgs(reinterpret_cast<id>(klass), "alloc"), "init");
  return owner;
}

}  // namespace

bool offerPrimarySelection(PrimaryTextSource source) {
  id pasteboard = selectionPasteboard();
  if (!pasteboard) return false;
  textSource = source;
  id types = msgs(cls("NSArray"), "arrayWithObject:", textType());
  int change = msgs<int>(pasteboard, "declareTypes:owner:", types, primaryOwner());
  // The server tells the previous owner, possibly this one, while declaring;
  // the offer holds from here on.
  held = change != 0;
  heldChange = change;
  textRead = false;
  return held;
}

void withdrawPrimarySelection() {
  if (!held) return;
  held = false;
  id pasteboard = selectionPasteboard();
  if (msgs<int>(pasteboard, "changeCount") != heldChange) return;
  msgs<int>(pasteboard, "declareTypes:owner:", msgs(cls("NSArray"), "array"), static_cast<id>(nil));
}

bool holdsPrimarySelection() { return held; }

bool primaryOfferIsFresh() { return held && !textRead; }

id readPrimarySelection() { return msgs(selectionPasteboard(), "dataForType:", textType()); }

#endif
