// Pasteboard methods GNUstep 0.29 lacks, and the type names the program
// uses. GNUstep offers text to other X11 programs (as UTF8_STRING) only
// under its own string type, and delivers dropped files under its filenames
// type (a property list array of paths); text kept under
// "public.utf8-plain-text" would stay inside GNUstep, and a view registered
// for "public.file-url" would get no drags. So every pasteboard entry point
// that takes a type maps the program's type identifiers to GNUstep's:
//   "public.utf8-plain-text", "public.plain-text" -> NSStringPboardType
//   "public.file-url"                             -> NSFilenamesPboardType
// Objects are read as on macOS: NSString objects from the string type, NSURL
// objects (file URLs) from the filenames type or, failing that, GNUstep's
// URL type. The text of the clipboard and of the primary selection is read
// straight from the X server (platform/x_selection_reader), and every call
// into GNUstep's pasteboard is guarded against its server's time-outs.
#include "platform/gnustep/gnustep_hooks.h"

#if !defined(__APPLE__)

#include <cstdlib>
#include <cstring>

#include "platform/x11/x_selection_reader.h"

namespace {

id stringType() {
  static id type = msgs(gnustepStringConstant("NSStringPboardType", "NSStringPboardType"), "retain");
  return type;
}
id filenamesType() {
  static id type = msgs(gnustepStringConstant("NSFilenamesPboardType", "NSFilenamesPboardType"), "retain");
  return type;
}
id urlType() {
  static id type = msgs(gnustepStringConstant("NSURLPboardType", "NSURLPboardType"), "retain");
  return type;
}

bool equalsUtf8(id string, const char* text) {
  return msgs<BOOL>(string, "isEqualToString:", platformString(text));
}

// GNUstep's name for a type identifier; other names pass through.
id gnustepType(id type) {
  if (!type || !msgs<BOOL>(type, "isKindOfClass:", cls("NSString"))) return type;
  if (equalsUtf8(type, "public.utf8-plain-text") || equalsUtf8(type, "public.plain-text"))
    return stringType();
  if (equalsUtf8(type, "public.file-url")) return filenamesType();
  return type;
}

// The same array with every type mapped and duplicates dropped, order kept.
id gnustepTypes(id types) {
  if (!types) return types;
  id mapped = msgs(cls("NSMutableArray"), "array");
  NSUInteger count = msgs<NSUInteger>(types, "count");
  for (NSUInteger i = 0; i < count; i++) {
    id type = gnustepType(msgs(types, "objectAtIndex:", i));
    if (!msgs<BOOL>(mapped, "containsObject:", type)) msgs<void>(mapped, "addObject:", type);
  }
  return mapped;
}

// GNUstep's pasteboard raises an exception when its server does not answer
// within its connection's 2 seconds, which happens whenever the server itself
// waits (20 seconds a request) on an X program that took a selection and does
// not answer. Every pasteboard entry point runs GNUstep's code through here,
// so that such a call fails with `failure` instead of ending the program.
template <typename R, typename Call>
R guarded(R failure, Call call) {
  try {
    return call();
  } catch (...) {
    return failure;
  }
}

IMP oldDeclareTypes, oldAddTypes, oldSetData, oldDataForType, oldSetPropertyList, oldPropertyListForType,
    oldSetString, oldStringForType, oldAvailableType, oldRegisterDragged, oldChangeCount, oldTypes,
    oldPasteboardWithName;

int pbDeclareTypes(id self, SEL op, id types, id owner) {
  return guarded(0, [&] {
    return castFunction<int (*)(id, SEL, id, id)>(oldDeclareTypes)(self, op, gnustepTypes(types), owner);
  });
}
int pbAddTypes(id self, SEL op, id types, id owner) {
  return guarded(0, [&] {
    return castFunction<int (*)(id, SEL, id, id)>(oldAddTypes)(self, op, gnustepTypes(types), owner);
  });
}

// GNUstep stores data only under declared types; macOS lets a writer add a
// type after clearContents without declaring it. Declares the type when the
// pasteboard does not have it yet.
void declareIfMissing(id pasteboard, id type) {
  id types = msgs(pasteboard, "types");
  if (types && msgs<BOOL>(types, "containsObject:", type)) return;
  guarded(0, [&] {
    return castFunction<int (*)(id, SEL, id, id)>(oldAddTypes)(
        pasteboard, sel("addTypes:owner:"), msgs(cls("NSArray"), "arrayWithObject:", type), nil);
  });
}

BOOL pbSetData(id self, SEL op, id data, id type) {
  type = gnustepType(type);
  declareIfMissing(self, type);
  return guarded<BOOL>(
      NO, [&] { return castFunction<BOOL (*)(id, SEL, id, id)>(oldSetData)(self, op, data, type); });
}
BOOL pbSetPropertyList(id self, SEL op, id list, id type) {
  type = gnustepType(type);
  declareIfMissing(self, type);
  return guarded<BOOL>(
      NO, [&] { return castFunction<BOOL (*)(id, SEL, id, id)>(oldSetPropertyList)(self, op, list, type); });
}
id pbPropertyListForType(id self, SEL op, id type) {
  return guarded<id>(nil, [&] {
    return castFunction<id (*)(id, SEL, id)>(oldPropertyListForType)(self, op, gnustepType(type));
  });
}
BOOL pbSetString(id self, SEL op, id string, id type) {
  if (!string) return NO;
  type = gnustepType(type);
  declareIfMissing(self, type);
  return guarded<BOOL>(
      NO, [&] { return castFunction<BOOL (*)(id, SEL, id, id)>(oldSetString)(self, op, string, type); });
}
// The X selection behind a pasteboard of GNUstep's server, or null for one
// that stays inside GNUstep.
const char* xSelectionOf(id pasteboard) {
  id name = msgs(pasteboard, "name");
  if (!name) return nullptr;
  if (equalsUtf8(name, "NSGeneralPboard")) return "CLIPBOARD";
  if (equalsUtf8(name, "Selection")) return "PRIMARY";
  return nullptr;
}

// The clipboard's and the primary selection's text straight from the X
// server (see x_selection_reader.h): at its pace, of any size, and never
// waiting long on an owner that does not answer. Its UTF-8 bytes as data
// (autoreleased), nil when there is no text; false when the X server cannot
// be reached, and the pasteboard server is asked instead.
bool readXSelectionData(const char* selection, id* data) {
  uint8_t* bytes = nullptr;
  uint64_t length = 0;
  SelectionRead read = readSelectionText(selection, kSelectionTimeLimit, &bytes, &length);
  if (read == SelectionRead::kFailed) return false;
  *data = read == SelectionRead::kText
              ? msgs(cls("NSData"), "dataWithBytesNoCopy:length:freeWhenDone:", static_cast<void*>(bytes),
                     static_cast<NSUInteger>(length), static_cast<BOOL>(YES))
              : nil;
  if (!*data) free(bytes);
  return true;
}

id pbStringForType(id self, SEL op, id type) {
  type = gnustepType(type);
  const char* selection = xSelectionOf(self);
  id data = nil;
  if (selection && msgs<BOOL>(type, "isEqualToString:", stringType()) &&
      readXSelectionData(selection, &data)) {
    if (!data) return nil;
    return msgs(msgs(msgs(cls("NSString"), "alloc"), "initWithData:encoding:", data, NSUTF8StringEncoding),
                "autorelease");
  }
  return guarded<id>(nil,
                     [&] { return castFunction<id (*)(id, SEL, id)>(oldStringForType)(self, op, type); });
}

// Text of the program's UTF-8 type is read as its bytes, as on macOS: from the
// X server for the clipboard and the primary selection, else as the UTF-8 of
// GNUstep's string.
id pbDataForType(id self, SEL op, id type) {
  if (type && msgs<BOOL>(type, "isKindOfClass:", cls("NSString")) &&
      equalsUtf8(type, "public.utf8-plain-text")) {
    const char* selection = xSelectionOf(self);
    id data = nil;
    if (selection && readXSelectionData(selection, &data)) return data;
    id string = pbStringForType(self, sel("stringForType:"), type);
    return string ? msgs(string, "dataUsingEncoding:", NSUTF8StringEncoding) : nil;
  }
  return guarded<id>(
      nil, [&] { return castFunction<id (*)(id, SEL, id)>(oldDataForType)(self, op, gnustepType(type)); });
}
id pbAvailableType(id self, SEL op, id types) {
  // Answers with the caller's own name for the type that is there.
  id found = guarded<id>(nil, [&] {
    return castFunction<id (*)(id, SEL, id)>(oldAvailableType)(self, op, gnustepTypes(types));
  });
  if (!found || !types) return found;
  NSUInteger count = msgs<NSUInteger>(types, "count");
  for (NSUInteger i = 0; i < count; i++) {
    id type = msgs(types, "objectAtIndex:", i);
    if (msgs<BOOL>(gnustepType(type), "isEqualToString:", found)) return type;
  }
  return found;
}

// GNUstep's change count is an int.
int pbChangeCount(id self, SEL op) {
  return guarded(0, [&] { return castFunction<int (*)(id, SEL)>(oldChangeCount)(self, op); });
}
id pbTypes(id self, SEL op) {
  return guarded<id>(nil, [&] { return castFunction<id (*)(id, SEL)>(oldTypes)(self, op); });
}
// +[NSPasteboard pasteboardWithName:], which generalPasteboard calls too: nil
// when the server does not answer.
id pbPasteboardWithName(id self, SEL op, id name) {
  return guarded<id>(
      nil, [&] { return castFunction<id (*)(id, SEL, id)>(oldPasteboardWithName)(self, op, name); });
}

// -[NSPasteboard clearContents]: empties the pasteboard and makes this
// process its owner; returns the new change count.
NSInteger pbClearContents(id self, SEL) {
  return guarded(0, [&] {
    return castFunction<int (*)(id, SEL, id, id)>(oldDeclareTypes)(self, sel("declareTypes:owner:"),
                                                                   msgs(cls("NSArray"), "array"), nil);
  });
}

bool hasType(id pasteboard, id type) {
  id types = msgs(pasteboard, "types");
  return types && msgs<BOOL>(types, "containsObject:", type);
}

bool isClass(id klass, const char* name) { return klass == cls(name); }

// The file URLs on the pasteboard, in order, or an empty array.
id readFileUrls(id pasteboard) {
  id urls = msgs(cls("NSMutableArray"), "array");
  if (hasType(pasteboard, filenamesType())) {
    id names = castFunction<id (*)(id, SEL, id)>(oldPropertyListForType)(
        pasteboard, sel("propertyListForType:"), filenamesType());
    if (names && msgs<BOOL>(names, "isKindOfClass:", cls("NSArray"))) {
      NSUInteger count = msgs<NSUInteger>(names, "count");
      for (NSUInteger i = 0; i < count; i++) {
        id name = msgs(names, "objectAtIndex:", i);
        if (!msgs<BOOL>(name, "isKindOfClass:", cls("NSString")) || msgs<NSUInteger>(name, "length") == 0)
          continue;
        msgs<void>(urls, "addObject:", msgs(cls("NSURL"), "fileURLWithPath:", name));
      }
    }
  }
  if (msgs<NSUInteger>(urls, "count") == 0 && hasType(pasteboard, urlType())) {
    id url = msgs(cls("NSURL"), "URLFromPasteboard:", pasteboard);
    if (url) msgs<void>(urls, "addObject:", url);
  }
  return urls;
}

id readStrings(id pasteboard) {
  id strings = msgs(cls("NSMutableArray"), "array");
  if (hasType(pasteboard, stringType())) {
    id text =
        castFunction<id (*)(id, SEL, id)>(oldStringForType)(pasteboard, sel("stringForType:"), stringType());
    if (text) msgs<void>(strings, "addObject:", text);
  }
  return strings;
}

// -[NSPasteboard readObjectsForClasses:options:]: the objects of the first
// class in `classes` that the pasteboard holds (NSURL: file URLs; NSString:
// its text), autoreleased; nil when it holds none. Options are not used.
id pbReadObjects(id self, SEL, id classes, id /*options*/) {
  if (!classes) return nil;
  NSUInteger count = msgs<NSUInteger>(classes, "count");
  for (NSUInteger i = 0; i < count; i++) {
    id klass = msgs(classes, "objectAtIndex:", i);
    id objects = nil;
    if (isClass(klass, "NSURL"))
      objects = readFileUrls(self);
    else if (isClass(klass, "NSString"))
      objects = readStrings(self);
    if (objects && msgs<NSUInteger>(objects, "count") > 0) return objects;
  }
  return nil;
}

// -[NSPasteboard canReadObjectForClasses:options:]: YES when
// readObjectsForClasses:options: would return at least one object.
BOOL pbCanRead(id self, SEL, id classes, id options) {
  return pbReadObjects(self, sel("readObjectsForClasses:options:"), classes, options) != nil;
}

// -[NSView registerForDraggedTypes:] with the program's type identifiers.
void viewRegisterDragged(id self, SEL op, id types) {
  castFunction<void (*)(id, SEL, id)>(oldRegisterDragged)(self, op, gnustepTypes(types));
}

}  // namespace

void installGnustepPasteboardAdditions() {
  const char* pb = "NSPasteboard";
  oldDeclareTypes = replaceInstanceMethod(pb, "declareTypes:owner:", toImp(pbDeclareTypes), "i@:@@");
  oldAddTypes = replaceInstanceMethod(pb, "addTypes:owner:", toImp(pbAddTypes), "i@:@@");
  oldSetData = replaceInstanceMethod(pb, "setData:forType:", toImp(pbSetData), "c@:@@");
  oldDataForType = replaceInstanceMethod(pb, "dataForType:", toImp(pbDataForType), "@@:@");
  oldSetPropertyList =
      replaceInstanceMethod(pb, "setPropertyList:forType:", toImp(pbSetPropertyList), "c@:@@");
  oldPropertyListForType =
      replaceInstanceMethod(pb, "propertyListForType:", toImp(pbPropertyListForType), "@@:@");
  oldSetString = replaceInstanceMethod(pb, "setString:forType:", toImp(pbSetString), "c@:@@");
  oldStringForType = replaceInstanceMethod(pb, "stringForType:", toImp(pbStringForType), "@@:@");
  oldAvailableType = replaceInstanceMethod(pb, "availableTypeFromArray:", toImp(pbAvailableType), "@@:@");
  addInstanceMethodIfMissing(pb, "clearContents", toImp(pbClearContents), "q@:");
  oldChangeCount = replaceInstanceMethod(pb, "changeCount", toImp(pbChangeCount), "i@:");
  oldTypes = replaceInstanceMethod(pb, "types", toImp(pbTypes), "@@:");
  Class meta = object_getClass(reinterpret_cast<id>(objc_getClass(pb)));
  Method named = class_getClassMethod(objc_getClass(pb), sel("pasteboardWithName:"));
  if (meta && named) {
    oldPasteboardWithName = method_getImplementation(named);
    class_replaceMethod(meta, sel("pasteboardWithName:"), toImp(pbPasteboardWithName),
                        method_getTypeEncoding(named));
  }
  addInstanceMethodIfMissing(pb, "readObjectsForClasses:options:", toImp(pbReadObjects), "@@:@@");
  addInstanceMethodIfMissing(pb, "canReadObjectForClasses:options:", toImp(pbCanRead), "c@:@@");
  oldRegisterDragged =
      replaceInstanceMethod("NSView", "registerForDraggedTypes:", toImp(viewRegisterDragged), "v@:@");
}

#endif
