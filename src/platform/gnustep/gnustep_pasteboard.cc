// Pasteboards without GNUstep's pasteboard server. GNUstep's NSPasteboard is
// a proxy of a server process (gpbs) that its first use starts; that server
// is per user, not per display (a copy on one display lands on whichever
// display the server was started for), fails past about 16 MB and answers in
// seconds when an X program it asks does not. So every pasteboard the
// program or GNUstep's own classes ask for (+pasteboardWithName:,
// +generalPasteboard, +pasteboardWithUniqueName) is one of this process,
// a BrimletPasteboard (a subclass of NSPasteboard made at run time) that
// keeps its types and values itself:
//   - the general pasteboard is the X clipboard and "Selection" the X primary
//     selection, on this process's own connection to its display
//     (platform/x11): text written there is offered to other programs, and
//     text read there comes straight from the selection's owner;
//   - every other pasteboard (the find pasteboard, the drag pasteboards, the
//     font and ruler pasteboards, unique ones) stays in this process.
// The program's type identifiers are mapped to GNUstep's names, under which
// GNUstep's own classes read and write:
//   "public.utf8-plain-text", "public.plain-text" -> NSStringPboardType
//   "public.file-url"                             -> NSFilenamesPboardType
// Objects are read as on macOS: NSString objects from the string type, NSURL
// objects (file URLs) from the filenames type or, failing that, GNUstep's
// URL type. GNUstep's field editor (the find and replace fields) offers its
// selection as the primary selection and pastes it with a middle click
// through the same connection.
#include "platform/gnustep/gnustep_hooks.h"

#if !defined(__APPLE__)

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "platform/x11/selection_owner.h"
#include "platform/x11/x_selection_reader.h"

namespace {

// A read from a text field (GNUstep's own classes) waits this long at most, for
// at most this much text: they read with the run loop held up.
constexpr double kFieldReadSeconds = 3.0;
constexpr uint64_t kFieldReadBytes = 64 << 20;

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
  id mapped = msgs(cls("NSMutableArray"), "array");
  NSUInteger count = types ? msgs<NSUInteger>(types, "count") : 0;
  for (NSUInteger i = 0; i < count; i++) {
    id type = gnustepType(msgs(types, "objectAtIndex:", i));
    if (type && !msgs<BOOL>(mapped, "containsObject:", type)) msgs<void>(mapped, "addObject:", type);
  }
  return mapped;
}

// ---- The pasteboards of this process ----------------------------------------

enum class Behind { kNothing, kClipboard, kPrimary };

struct Board {
  id name = nil;    // retained
  id types = nil;   // NSMutableArray, retained
  id values = nil;  // NSMutableDictionary type -> NSData, NSString or property list, retained
  id owner = nil;   // not retained, as GNUstep does not either
  int changeCount = 0;
  Behind behind = Behind::kNothing;
};
// Never destroyed: pasteboards may be released by GNUstep's own exit handlers.
std::unordered_map<id, Board>& boards = *new std::unordered_map<id, Board>;
id named = nil;  // NSMutableDictionary name -> pasteboard, the shared ones
Class boardClass;
unsigned uniqueSerial;

Board* boardOf(id self) {
  auto found = boards.find(self);
  return found == boards.end() ? nullptr : &found->second;
}

id makeBoard(id name) {
  id board = msgs(msgs(reinterpret_cast<id>(boardClass), "alloc"), "init");
  Board& b = boards[board];
  b.name = msgs(msgs(name, "copy"), "autorelease");
  msgs(b.name, "retain");
  b.types = msgs(msgs(cls("NSMutableArray"), "alloc"), "init");
  b.values = msgs(msgs(cls("NSMutableDictionary"), "alloc"), "init");
  if (equalsUtf8(name, "NSGeneralPboard")) b.behind = Behind::kClipboard;
  if (equalsUtf8(name, "Selection")) b.behind = Behind::kPrimary;
  return board;
}

// Offers a string written under the string type to the X selection behind `b`.
void offerString(const Board& b, id string) {
  if (b.behind == Behind::kNothing || !string) return;
  const char* utf8 = msgs<const char*>(string, "UTF8String");
  if (!utf8) return;
  uint64_t length = strlen(utf8);
  if (b.behind == Behind::kPrimary) {
    if (length) offerPrimaryText(reinterpret_cast<const uint8_t*>(utf8), length);
    return;
  }
  auto* copy = static_cast<uint8_t*>(malloc(length ? length : 1));
  if (!copy) return;
  memcpy(copy, utf8, length);
  offerClipboardText(copy, length);
}

// +[NSPasteboard pasteboardWithName:] (and generalPasteboard, which asks it).
id classPasteboardWithName(id, SEL, id name) {
  if (!name) name = platformString("NSGeneralPboard");
  if (!named) named = msgs(msgs(cls("NSMutableDictionary"), "alloc"), "init");
  id board = msgs(named, "objectForKey:", name);
  if (board) return board;
  board = makeBoard(name);
  msgs<void>(named, "setObject:forKey:", board, name);
  msgs<void>(board, "release");  // the dictionary keeps it
  return board;
}
// +[NSPasteboard pasteboardWithUniqueName]
id classPasteboardWithUniqueName(id, SEL) {
  std::string name = "BrimletUnique" + std::to_string(++uniqueSerial);
  return msgs(makeBoard(platformString(name.c_str())), "autorelease");
}
id classGeneralPasteboard(id self, SEL) {
  return classPasteboardWithName(self, nullptr, platformString("NSGeneralPboard"));
}

void boardDealloc(id self, SEL op) {
  if (Board* b = boardOf(self)) {
    msgs<void>(b->name, "release");
    msgs<void>(b->types, "release");
    msgs<void>(b->values, "release");
    boards.erase(self);
  }
  msgSuper<void>(self, boardClass, op);
}

id boardName(id self, SEL) {
  Board* b = boardOf(self);
  return b ? b->name : nil;
}

int declare(id self, id types, id owner, bool add) {
  Board* b = boardOf(self);
  if (!b) return 0;
  if (!add) {
    msgs<void>(b->types, "removeAllObjects");
    msgs<void>(b->values, "removeAllObjects");
    b->changeCount++;
  }
  id mapped = gnustepTypes(types);
  NSUInteger count = msgs<NSUInteger>(mapped, "count");
  for (NSUInteger i = 0; i < count; i++) {
    id type = msgs(mapped, "objectAtIndex:", i);
    if (!msgs<BOOL>(b->types, "containsObject:", type)) msgs<void>(b->types, "addObject:", type);
  }
  b->owner = owner;
  return b->changeCount;
}
int boardDeclareTypes(id self, SEL, id types, id owner) { return declare(self, types, owner, false); }
int boardAddTypes(id self, SEL, id types, id owner) { return declare(self, types, owner, true); }
// -[NSPasteboard clearContents]: empties the pasteboard; returns the new change count.
NSInteger boardClearContents(id self, SEL) { return declare(self, nil, nil, false); }

BOOL setValue(id self, id value, id type) {
  Board* b = boardOf(self);
  if (!b || !value || !type) return NO;
  type = gnustepType(type);
  // As on macOS, a type may be written after clearContents without declaring it.
  if (!msgs<BOOL>(b->types, "containsObject:", type)) msgs<void>(b->types, "addObject:", type);
  msgs<void>(b->values, "setObject:forKey:", value, type);
  if (msgs<BOOL>(type, "isEqualToString:", stringType())) {
    id string = msgs<BOOL>(value, "isKindOfClass:", cls("NSString"))
                    ? value
                    : msgs(msgs(msgs(cls("NSString"), "alloc"), "initWithData:encoding:", value,
                                NSUTF8StringEncoding),
                           "autorelease");
    offerString(*b, string);
  }
  return YES;
}
BOOL boardSetData(id self, SEL, id data, id type) { return setValue(self, data, type); }
BOOL boardSetString(id self, SEL, id string, id type) { return setValue(self, string, type); }
BOOL boardSetPropertyList(id self, SEL, id list, id type) { return setValue(self, list, type); }

// The value stored under `type`, asking a lazy owner for it first; nil for none.
id storedValue(id self, Board& b, id type) {
  id value = msgs(b.values, "objectForKey:", type);
  if (!value && b.owner && msgs<BOOL>(b.types, "containsObject:", type) &&
      msgs<BOOL>(b.owner, "respondsToSelector:", sel("pasteboard:provideDataForType:"))) {
    msgs<void>(b.owner, "pasteboard:provideDataForType:", self, type);
    value = msgs(b.values, "objectForKey:", type);
  }
  return value;
}

// The text of the string type. For the clipboard and the primary selection it
// is the selection's: this process's own offer, or its owner's text.
id stringFromBytes(uint8_t* bytes, uint64_t length) {
  id string = msgs(msgs(msgs(cls("NSString"), "alloc"), "initWithBytes:length:encoding:", bytes,
                        static_cast<NSUInteger>(length), NSUTF8StringEncoding),
                   "autorelease");
  free(bytes);
  return string;
}
id selectionString(Behind behind) {
  uint64_t length = 0;
  if (uint8_t* own = copyOwnSelectionText(behind == Behind::kClipboard, &length))
    return stringFromBytes(own, length);
  uint8_t* bytes = nullptr;
  const char* selection = behind == Behind::kClipboard ? "CLIPBOARD" : "PRIMARY";
  if (readSelectionText(selection, kFieldReadSeconds, kFieldReadBytes, &bytes, &length) !=
      SelectionRead::kText)
    return nil;
  return stringFromBytes(bytes, length);
}
id stringValue(id self, Board& b) {
  if (b.behind != Behind::kNothing) return selectionString(b.behind);
  id value = storedValue(self, b, stringType());
  if (value && msgs<BOOL>(value, "isKindOfClass:", cls("NSData")))
    return msgs(msgs(msgs(cls("NSString"), "alloc"), "initWithData:encoding:", value, NSUTF8StringEncoding),
                "autorelease");
  return value && msgs<BOOL>(value, "isKindOfClass:", cls("NSString")) ? value : nil;
}

id boardStringForType(id self, SEL, id type) {
  Board* b = boardOf(self);
  if (!b || !type) return nil;
  type = gnustepType(type);
  if (msgs<BOOL>(type, "isEqualToString:", stringType())) return stringValue(self, *b);
  id value = storedValue(self, *b, type);
  return value && msgs<BOOL>(value, "isKindOfClass:", cls("NSString")) ? value : nil;
}

id boardDataForType(id self, SEL, id type) {
  Board* b = boardOf(self);
  if (!b || !type) return nil;
  type = gnustepType(type);
  if (msgs<BOOL>(type, "isEqualToString:", stringType())) {
    id string = stringValue(self, *b);
    return string ? msgs(string, "dataUsingEncoding:", NSUTF8StringEncoding) : nil;
  }
  id value = storedValue(self, *b, type);
  if (!value) return nil;
  if (msgs<BOOL>(value, "isKindOfClass:", cls("NSData"))) return value;
  if (msgs<BOOL>(value, "isKindOfClass:", cls("NSString")))
    return msgs(value, "dataUsingEncoding:", NSUTF8StringEncoding);
  return msgs(cls("NSPropertyListSerialization"), "dataFromPropertyList:format:errorDescription:", value,
              static_cast<NSUInteger>(200) /* XML */, static_cast<id*>(nullptr));
}

id boardPropertyListForType(id self, SEL, id type) {
  Board* b = boardOf(self);
  if (!b || !type) return nil;
  type = gnustepType(type);
  if (msgs<BOOL>(type, "isEqualToString:", stringType())) return stringValue(self, *b);
  id value = storedValue(self, *b, type);
  if (value && msgs<BOOL>(value, "isKindOfClass:", cls("NSData")))
    return msgs(cls("NSPropertyListSerialization"),
                "propertyListFromData:mutabilityOption:format:errorDescription:", value,
                static_cast<NSUInteger>(0), static_cast<void*>(nullptr), static_cast<id*>(nullptr));
  return value;
}

// The types: for the clipboard and the primary selection, the string type
// (what their owner offers is asked only when read).
id boardTypes(id self, SEL) {
  Board* b = boardOf(self);
  if (!b) return nil;
  if (b->behind != Behind::kNothing) return msgs(cls("NSArray"), "arrayWithObject:", stringType());
  return msgs(msgs(b->types, "copy"), "autorelease");
}

id boardAvailableType(id self, SEL, id types) {
  id have = boardTypes(self, sel("types"));
  NSUInteger count = types ? msgs<NSUInteger>(types, "count") : 0;
  for (NSUInteger i = 0; i < count; i++) {
    id type = msgs(types, "objectAtIndex:", i);
    if (msgs<BOOL>(have, "containsObject:", gnustepType(type))) return type;  // the caller's own name
  }
  return nil;
}

int boardChangeCount(id self, SEL) {
  Board* b = boardOf(self);
  return b ? b->changeCount : 0;
}
void boardReleaseGlobally(id, SEL) {}

bool hasType(id pasteboard, id type) {
  id types = msgs(pasteboard, "types");
  return types && msgs<BOOL>(types, "containsObject:", type);
}

// The file URLs on the pasteboard, in order, or an empty array.
id readFileUrls(id pasteboard) {
  id urls = msgs(cls("NSMutableArray"), "array");
  if (hasType(pasteboard, filenamesType())) {
    id names = msgs(pasteboard, "propertyListForType:", filenamesType());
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
  id text = msgs(pasteboard, "stringForType:", stringType());
  if (text) msgs<void>(strings, "addObject:", text);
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
    if (klass == cls("NSURL"))
      objects = readFileUrls(self);
    else if (klass == cls("NSString"))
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

// -[NSTextView copySelection] (GNUstep's field editor, after each selection
// change): its selected text becomes the primary selection, with no
// pasteboard in between.
void textViewCopySelection(id self, SEL) {
  NSRange range = msgs<NSRange>(self, "selectedRange");
  if (range.location == NSNotFound || range.length == 0) return;
  id text = msgs(msgs(self, "string"), "substringWithRange:", range);
  const char* utf8 = text ? msgs<const char*>(text, "UTF8String") : nullptr;
  if (utf8 && *utf8) offerPrimaryText(reinterpret_cast<const uint8_t*>(utf8), strlen(utf8));
}

// -[NSTextView pasteSelection] (a middle click in a field): the primary
// selection's text replaces the field's selection.
void textViewPasteSelection(id self, SEL) {
  id string = selectionString(Behind::kPrimary);
  if (string && msgs<NSUInteger>(string, "length") > 0) msgs<void>(self, "insertText:", string);
}

// -[NSView registerForDraggedTypes:] with the program's type identifiers.
IMP oldRegisterDragged;
void viewRegisterDragged(id self, SEL op, id types) {
  castFunction<void (*)(id, SEL, id)>(oldRegisterDragged)(self, op, gnustepTypes(types));
}

void replaceClassMethod(const char* className, const char* selector, IMP imp) {
  Class klass = objc_getClass(className);
  Method method = klass ? class_getClassMethod(klass, sel(selector)) : nullptr;
  if (!method) return;
  class_replaceMethod(object_getClass(reinterpret_cast<id>(klass)), sel(selector), imp,
                      method_getTypeEncoding(method));
}

NSInteger pasteboardClearContents(id self, SEL) {
  return msgs<int>(self, "declareTypes:owner:", msgs(cls("NSArray"), "array"), static_cast<id>(nil));
}

void addTo(const char* selector, IMP imp, const char* types) {
  class_addMethod(boardClass, sel(selector), imp, types);
}

}  // namespace

void installGnustepPasteboardAdditions() {
  Class pasteboard = objc_getClass("NSPasteboard");
  if (!pasteboard) return;
  boardClass = objc_allocateClassPair(pasteboard, "BrimletPasteboard", 0);
  addTo("dealloc", toImp(boardDealloc), "v@:");
  addTo("name", toImp(boardName), "@@:");
  addTo("declareTypes:owner:", toImp(boardDeclareTypes), "i@:@@");
  addTo("addTypes:owner:", toImp(boardAddTypes), "i@:@@");
  addTo("clearContents", toImp(boardClearContents), "q@:");
  addTo("setData:forType:", toImp(boardSetData), "c@:@@");
  addTo("setString:forType:", toImp(boardSetString), "c@:@@");
  addTo("setPropertyList:forType:", toImp(boardSetPropertyList), "c@:@@");
  addTo("dataForType:", toImp(boardDataForType), "@@:@");
  addTo("stringForType:", toImp(boardStringForType), "@@:@");
  addTo("propertyListForType:", toImp(boardPropertyListForType), "@@:@");
  addTo("types", toImp(boardTypes), "@@:");
  addTo("availableTypeFromArray:", toImp(boardAvailableType), "@@:@");
  addTo("changeCount", toImp(boardChangeCount), "i@:");
  addTo("releaseGlobally", toImp(boardReleaseGlobally), "v@:");
  addTo("readObjectsForClasses:options:", toImp(pbReadObjects), "@@:@@");
  addTo("canReadObjectForClasses:options:", toImp(pbCanRead), "c@:@@");
  objc_registerClassPair(boardClass);
  // The methods macOS has, on GNUstep's class too (every pasteboard here is one of ours).
  addInstanceMethodIfMissing("NSPasteboard", "clearContents", toImp(pasteboardClearContents), "q@:");
  addInstanceMethodIfMissing("NSPasteboard", "readObjectsForClasses:options:", toImp(pbReadObjects), "@@:@@");
  addInstanceMethodIfMissing("NSPasteboard", "canReadObjectForClasses:options:", toImp(pbCanRead), "c@:@@");
  replaceClassMethod("NSPasteboard", "pasteboardWithName:", toImp(classPasteboardWithName));
  replaceClassMethod("NSPasteboard", "pasteboardWithUniqueName", toImp(classPasteboardWithUniqueName));
  replaceClassMethod("NSPasteboard", "generalPasteboard", toImp(classGeneralPasteboard));
  replaceInstanceMethod("NSTextView", "copySelection", toImp(textViewCopySelection), "v@:");
  replaceInstanceMethod("NSTextView", "pasteSelection", toImp(textViewPasteSelection), "v@:");
  oldRegisterDragged =
      replaceInstanceMethod("NSView", "registerForDraggedTypes:", toImp(viewRegisterDragged), "v@:@");
}

#endif
