// The methods the platform layer adds to GNUstep's application, window,
// view, text field, timer, input context and string classes, on real objects.
#include <gtest/gtest.h>

#include <string>

#include "gnustep_test_helpers.h"
#include "platform/objc_msg.h"

using namespace gnustep_test;

namespace {

// Checks the added methods by sending messages to real objects and comparing the answers. One test
// only asks the runtime whether each method exists; the others set a value and read it back, feed
// in key events, run a timer or convert strings. The key tests build events with keyEvent, pass
// them to the view of a recorder window and then read recorded(), a log shared by the whole
// process, which has to be cleared before each check so that earlier input does not count.
bool respondsAsInstance(const char* className, const char* selector) {
  Class klass = objc_getClass(className);
  return klass && class_getInstanceMethod(klass, sel(selector));
}

// A class method is an instance method of the metaclass, which object_getClass gives for a class
// object. A method inherited from a superclass also counts, and an unknown class gives false.
bool respondsAsClass(const char* className, const char* selector) {
  Class klass = objc_getClass(className);
  return klass && class_getInstanceMethod(object_getClass(reinterpret_cast<id>(klass)), sel(selector));
}

// The flags below are single bits and are combined with |; function plus Command is 8388608 +
// 1048576 = 9437184, the number a failure label then shows.
constexpr NSUInteger kKeyDown = 10;
constexpr NSUInteger kFunctionFlag = 1 << 23;
constexpr NSUInteger kShiftFlag = 1 << 17;
constexpr NSUInteger kControlFlag = 1 << 18;
constexpr NSUInteger kCommandFlag = 1 << 20;

// A key-down event as the X back end makes it, for window `window`.
id keyEvent(id window, const std::u16string& characters, NSUInteger flags) {
  // The length counts UTF-16 units, so a character outside the basic plane would count as two.
  id chars = msgs(msgs(cls("NSString"), "alloc"), "initWithCharacters:length:", characters.data(),
                  static_cast<NSUInteger>(characters.size()));
  // alloc made this function the owner; autorelease gives that up but keeps the string alive for
  // the event made below.
  msgs(chars, "autorelease");
  // The same string serves as the characters with and without modifiers, and the key code is
  // always 0, so events for one window differ only in characters and flags.
  return msgs(cls("NSEvent"),
              "keyEventWithType:location:modifierFlags:timestamp:windowNumber:context:characters:"
              "charactersIgnoringModifiers:isARepeat:keyCode:",
              kKeyDown, NSPoint{0, 0}, flags, 0.0, msgs<NSInteger>(window, "windowNumber"), nil, chars, chars,
              static_cast<BOOL>(NO), static_cast<unsigned short>(0));
}

}  // namespace

TEST(GnustepMethods, EveryAddedMethodAnswers) {
  struct Entry {
    const char* className;
    const char* selector;
    bool classMethod;
  } entries[] = {
      {"NSApplication", "setActivationPolicy:", false},
      {"NSApplication", "activationPolicy", false},
      {"NSWindow", "setAllowsAutomaticWindowTabbing:", true},
      {"NSWindow", "allowsAutomaticWindowTabbing", true},
      {"NSWindow", "setRestorable:", false},
      {"NSWindow", "isRestorable", false},
      {"NSView", "inputContext", false},
      {"NSView", "viewDidChangeEffectiveAppearance", false},
      {"NSTextField", "labelWithString:", true},
      {"NSTextField", "setPlaceholderString:", false},
      {"NSTextField", "placeholderString", false},
      {"NSAlert", "setAccessoryView:", false},
      {"NSAlert", "accessoryView", false},
      {"NSAlert", "layout", false},
      {"NSPasteboard", "clearContents", false},
      {"NSPasteboard", "canReadObjectForClasses:options:", false},
      {"NSPasteboard", "readObjectsForClasses:options:", false},
      {"NSURL", "bookmarkDataWithOptions:includingResourceValuesForKeys:relativeToURL:error:", false},
      {"NSURL", "URLByResolvingBookmarkData:options:relativeToURL:bookmarkDataIsStale:error:", true},
      {"NSURL", "startAccessingSecurityScopedResource", false},
      {"NSURL", "stopAccessingSecurityScopedResource", false},
      {"NSFileManager", "temporaryDirectory", false},
      {"NSTimer", "setTolerance:", false},
      {"NSTextInputContext", "discardMarkedText", false},
      {"NSTextInputContext", "invalidateCharacterCoordinates", false},
      {"NSTextInputContext", "handleEvent:", false},
      {"NSString", "getBytes:maxLength:usedLength:encoding:options:range:remainingRange:", false},
  };
  // EXPECT rather than ASSERT lets one run list every missing method, each in the form "-[NSAlert
  // layout]".
  for (const Entry& e : entries) {
    bool found = e.classMethod ? respondsAsClass(e.className, e.selector)
                               : respondsAsInstance(e.className, e.selector);
    EXPECT_TRUE(found) << (e.classMethod ? "+[" : "-[") << e.className << " " << e.selector << "]";
  }
}

TEST(GnustepMethods, ActivationPolicyKeepsWhatWasSetAndRefusesUnknownOnes) {
  EXPECT_TRUE(msgs<BOOL>(app(), "setActivationPolicy:", NSInteger{1}));
  EXPECT_EQ(msgs<NSInteger>(app(), "activationPolicy"), 1);
  // A refused value must leave the earlier one in place, so the next line still reads 1.
  EXPECT_FALSE(msgs<BOOL>(app(), "setActivationPolicy:", NSInteger{7}));
  EXPECT_EQ(msgs<NSInteger>(app(), "activationPolicy"), 1);
  // The application object is shared, so this last value is what later tests in the same process
  // find.
  EXPECT_TRUE(msgs<BOOL>(app(), "setActivationPolicy:", NSInteger{0}));
  EXPECT_EQ(msgs<NSInteger>(app(), "activationPolicy"), 0);
}

TEST(GnustepMethods, WindowsOfferNoTabsAndNoRestoredState) {
  // The setter must accept YES without effect: the getter still answers NO. The same holds for
  // setRestorable: below.
  msgs<void>(cls("NSWindow"), "setAllowsAutomaticWindowTabbing:", static_cast<BOOL>(YES));
  EXPECT_FALSE(msgs<BOOL>(cls("NSWindow"), "allowsAutomaticWindowTabbing"));
  id window = msgs(msgs(cls("NSWindow"), "alloc"),
                   "initWithContentRect:styleMask:backing:defer:", makeRect(0, 0, 200, 100), NSUInteger{15},
                   NSUInteger{2}, static_cast<BOOL>(YES));
  msgs<void>(window, "setRestorable:", static_cast<BOOL>(YES));
  EXPECT_FALSE(msgs<BOOL>(window, "isRestorable"));
  msgs<void>(window, "release");
}

TEST(GnustepMethods, LabelShowsItsTextAndTakesNoInput) {
  // The empty text is a case of its own: utf8() turns nil into "<nil>", so a label that lost its
  // string would not pass as an empty one.
  for (const char* text : {"Satır 12, Sütun 3", ""}) {
    id label = msgs(cls("NSTextField"), "labelWithString:", str(text));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(msgs<BOOL>(label, "isKindOfClass:", cls("NSTextField")));
    EXPECT_EQ(utf8(msgs(label, "stringValue")), text);
    EXPECT_FALSE(msgs<BOOL>(label, "isEditable")) << text;
    EXPECT_FALSE(msgs<BOOL>(label, "isSelectable")) << text;
    EXPECT_FALSE(msgs<BOOL>(label, "isBezeled")) << text;
    EXPECT_FALSE(msgs<BOOL>(label, "isBordered")) << text;
    EXPECT_FALSE(msgs<BOOL>(label, "drawsBackground")) << text;
    // labelWithString: is given no frame, so a width above 20 shows that the label got a size of
    // its own. An empty label has no text to need one.
    if (*text) {
      EXPECT_GT(msgs<NSRect>(label, "frame").size.width, 20.0);
    }
  }
}

TEST(GnustepMethods, PlaceholderLivesOnTheCell) {
  id field = msgs(msgs(cls("NSTextField"), "alloc"), "initWithFrame:", makeRect(0, 0, 240, 24));
  msgs<void>(field, "setPlaceholderString:", str("Satır numarası"));
  // Reading from the cell first shows that the field's setter stored the text there; the next line
  // checks that the field's own getter agrees.
  EXPECT_EQ(utf8(msgs(msgs(field, "cell"), "placeholderString")), "Satır numarası");
  EXPECT_EQ(utf8(msgs(field, "placeholderString")), "Satır numarası");
  msgs<void>(field, "release");
}

TEST(GnustepMethods, InputContextOnlyForViewsThatTakeTextAndHandlesKeysThroughBindings) {
  // The recorder view implements setMarkedText:selectedRange:replacementRange:, which marks it as
  // a text input client. The plain NSView further down lacks it and must get no context.
  id view = nil;
  id window = makeRecorderWindow(&view);
  id context = msgs(view, "inputContext");
  ASSERT_NE(context, nullptr);
  EXPECT_TRUE(msgs<BOOL>(context, "isKindOfClass:", cls("NSTextInputContext")));
  EXPECT_EQ(msgs(context, "client"), view);
  msgs<void>(context, "discardMarkedText");
  msgs<void>(context, "invalidateCharacterCoordinates");

  // The log may hold input that arrived while the window was being shown and events were pumped.
  recorded().clear();
  std::u16string left(1, char16_t{0xF702});  // NSLeftArrowFunctionKey
  EXPECT_TRUE(msgs<BOOL>(context, "handleEvent:", keyEvent(window, left, kFunctionFlag | kShiftFlag)));
  // A nil event is answered with NO and records nothing, so the log below still holds just the one
  // command from the arrow key.
  EXPECT_FALSE(msgs<BOOL>(context, "handleEvent:", static_cast<id>(nullptr)));
  ASSERT_EQ(recorded().size(), 1u);
  EXPECT_EQ(recorded()[0], "cmd:moveLeftAndModifySelection:");

  id plain = msgs(msgs(cls("NSView"), "alloc"), "initWithFrame:", makeRect(0, 0, 10, 10));
  EXPECT_EQ(msgs(plain, "inputContext"), nullptr);
  msgs<void>(plain, "viewDidChangeEffectiveAppearance");
  msgs<void>(plain, "release");
  // The window is set not to release itself on closing, so the test owns it and must release it.
  msgs<void>(window, "orderOut:", nil);
  msgs<void>(window, "release");
}

// With Ctrl as the Command key a Ctrl press carries the Command flag, which
// GNUstep's key bindings ignore: Ctrl+Home used to arrive as plain Home and
// Ctrl with an unclaimed letter typed the letter.
TEST(GnustepMethods, CtrlAsCommandReachesTheControlBindings) {
  id view = nil;
  id window = makeRecorderWindow(&view);
  // Some keys appear with and without the Command flag, so each result can be put down to the
  // flag: plain Home goes to the start of the line, Home with Command to the start of the
  // document.
  struct Case {
    char16_t key;
    NSUInteger flags;
    const char* want;  // null: nothing at all
  } cases[] = {
      {0xF729, kFunctionFlag | kCommandFlag, "cmd:moveToBeginningOfDocument:"},
      {0xF72B, kFunctionFlag | kCommandFlag, "cmd:moveToEndOfDocument:"},
      {0xF729, kFunctionFlag, "cmd:moveToBeginningOfLine:"},
      {0xF72B, kFunctionFlag, "cmd:moveToEndOfLine:"},
      {0xF729, kFunctionFlag | kControlFlag, "cmd:moveToBeginningOfDocument:"},
      {0xF702, kFunctionFlag | kCommandFlag, "cmd:moveWordLeft:"},
      {u'j', kCommandFlag, nullptr},
      {u'j', 0, "text:j"},
  };
  for (const Case& c : cases) {
    recorded().clear();
    id event = keyEvent(window, std::u16string(1, c.key), c.flags);
    // The event goes straight to the view, not through the application's queue, so the result does
    // not depend on keyboard focus.
    msgs<void>(view, "interpretKeyEvents:", msgs(cls("NSArray"), "arrayWithObject:", event));
    std::string label = "key " + std::to_string(c.key) + " flags " + std::to_string(c.flags);
    if (!c.want) {
      EXPECT_TRUE(recorded().empty()) << label << " gave " << (recorded().empty() ? "" : recorded()[0]);
    } else {
      // Exactly one entry: a key that ran a command and also inserted text would fail here.
      ASSERT_EQ(recorded().size(), 1u) << label;
      EXPECT_EQ(recorded()[0], c.want) << label;
    }
  }
  msgs<void>(window, "orderOut:", nil);
  msgs<void>(window, "release");
}

TEST(GnustepMethods, TimerWithToleranceStillFires) {
  // Static because the method body is a captureless lambda, the only kind that converts to a plain
  // function pointer.
  static int fired = 0;
  fired = 0;
  Class target = objc_allocateClassPair(objc_getClass("NSObject"), "GnustepTestTimerTarget", 0);
  // The type string says: returns nothing, takes self, the selector and one object, the timer.
  class_addMethod(target, sel("tick:"), toImp(+[](id, SEL, id) { ++fired; }), "v@:@");
  objc_registerClassPair(target);
  id object = msgs(reinterpret_cast<id>(target), "new");
  // The timer is scheduled in the default run loop mode, the mode pumpEvents waits in, so it fires
  // during that wait.
  id timer = msgs(cls("NSTimer"), "scheduledTimerWithTimeInterval:target:selector:userInfo:repeats:", 0.05,
                  object, sel("tick:"), nil, static_cast<BOOL>(YES));
  // The tolerance is twice the interval. Even at one tick every 0.05 + 0.1 = 0.15 seconds, 0.6
  // seconds would hold four, so expecting three leaves room.
  msgs<void>(timer, "setTolerance:", 0.1);
  pumpEvents(0.6);
  // A repeating timer goes on until it is invalidated, so this comes before its target is
  // released.
  msgs<void>(timer, "invalidate");
  EXPECT_GE(fired, 3);
  msgs<void>(object, "release");
}

TEST(GnustepMethods, StringGetBytesCopiesWholeCharactersOnly) {
  // Ranges count UTF-16 units while lengths count UTF-8 bytes. For "a😀b" from unit 1, the emoji
  // takes units 1 and 2 and b takes unit 3, so 5 bytes are used and the remaining range is {4, 0}.
  struct Case {
    const char* text;
    NSRange range;         // UTF-16 units
    NSUInteger maxLength;  // bytes
    bool nullBuffer;
    const char* wantBytes;
    NSRange wantRemaining;
  } cases[] = {
      {"abc", {0, 3}, 16, false, "abc", {3, 0}},
      {"çğı", {0, 3}, 16, false, "çğı", {3, 0}},
      {"çğı", {0, 3}, 3, false, "ç", {1, 2}},  // ğ would need bytes 3 and 4
      {"çğı", {0, 3}, 4, false, "çğ", {2, 1}},
      {"a😀b", {0, 4}, 4, false, "a", {1, 3}},  // the emoji takes 4 bytes, 2 units
      {"a😀b", {0, 4}, 5, false, "a😀", {3, 1}},
      {"a😀b", {1, 3}, 16, false, "😀b", {4, 0}},
      {"abc", {1, 0}, 16, false, "", {1, 0}},
      {"çğı", {0, 3}, 0, true, "çğı", {3, 0}},  // no buffer: the whole length
  };
  for (const Case& c : cases) {
    id string = str(c.text);
    char buffer[32];
    // The fill byte makes untouched bytes recognisable. The largest maxLength is 16, so
    // buffer[used] stays inside the 32 bytes.
    memset(buffer, 0x55, sizeof buffer);
    // Neither 999 is an expected result, so the checks below also prove that both outputs were
    // written.
    NSUInteger used = 999;
    NSRange remaining{999, 999};
    BOOL ok = msgs<BOOL>(string, "getBytes:maxLength:usedLength:encoding:options:range:remainingRange:",
                         c.nullBuffer ? static_cast<void*>(nullptr) : static_cast<void*>(buffer), c.maxLength,
                         &used, NSUTF8StringEncoding, NSUInteger{0}, c.range, &remaining);
    EXPECT_TRUE(ok) << c.text;
    // With no buffer, maxLength 0 does not limit the count: three letters of two bytes each give
    // 6.
    EXPECT_EQ(used, strlen(c.wantBytes)) << c.text << " max " << c.maxLength;
    if (!c.nullBuffer) {
      EXPECT_EQ(std::string(buffer, used), c.wantBytes) << c.text;
      // The byte after the text keeps its fill, so no terminating zero may be written either.
      EXPECT_EQ(static_cast<unsigned char>(buffer[used]), 0x55) << "wrote past the used bytes: " << c.text;
    }
    EXPECT_EQ(remaining.location, c.wantRemaining.location) << c.text << " max " << c.maxLength;
    EXPECT_EQ(remaining.length, c.wantRemaining.length) << c.text << " max " << c.maxLength;
  }
}

TEST(GnustepMethods, StringGetBytesRefusesCharactersTheEncodingLacks) {
  // Starts at 7 so that the final 0 must come from the call. With 16 bytes free for one letter,
  // the failure is due to the encoding, not to lack of room.
  NSUInteger used = 7;
  char buffer[16];
  constexpr NSUInteger kAscii = 1;
  BOOL ok = msgs<BOOL>(str("ğ"), "getBytes:maxLength:usedLength:encoding:options:range:remainingRange:",
                       static_cast<void*>(buffer), NSUInteger{16}, &used, kAscii, NSUInteger{0},
                       NSRange{0, 1}, static_cast<NSRange*>(nullptr));
  EXPECT_FALSE(ok);
  EXPECT_EQ(used, 0u);
}
