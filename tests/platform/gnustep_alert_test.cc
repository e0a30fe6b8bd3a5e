// Alerts in the platform layer's own panel: message, informative text, an
// accessory view laid out under them and first responder, the buttons; run
// modally for real and answered with key presses and clicks posted into the
// run. Every modal run has a time limit of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gnustep_test_helpers.h"
#include "platform/objc_msg.h"

using namespace gnustep_test;

namespace {

// The time limit of one modal run of these tests. A run that nobody answered
// (a lost key press, a button that ignores its key) is aborted then, and the
// test fails on the abort's answer instead of hanging.
constexpr double kModalLimitSeconds = 10;
// Should aborting not end the run either, the process is ended this much later,
// naming the test, rather than left hanging until the suite's own limit.
constexpr int kHardLimitExtraSeconds = 10;

// GNUstep's modal loop looks at -abortModal only after it has handled an event,
// so the abort is followed by an application-defined event that wakes it.
Class watchdogClass() {
  static Class klass = nullptr;
  if (klass) return klass;
  klass = objc_allocateClassPair(objc_getClass("NSObject"), "GnustepTestAlertWatchdog", 0);
  class_addMethod(klass, sel("fire:"), toImp(+[](id, SEL, id) {
                    msgs<void>(app(), "abortModal");
                    id wake = msgs(cls("NSEvent"),
                                   "otherEventWithType:location:modifierFlags:timestamp:windowNumber:context:"
                                   "subtype:data1:data2:",
                                   NSUInteger{15}, NSPoint{0, 0}, NSUInteger{0}, 0.0, NSInteger{0}, nil,
                                   short{0}, NSInteger{0}, NSInteger{0});
                    msgs<void>(app(), "postEvent:atStart:", wake, static_cast<BOOL>(YES));
                  }),
                  "v@:@");
  objc_registerClassPair(klass);
  return klass;
}

struct Watchdog {
  id target = nil, timer = nil;
  std::mutex lock;
  std::condition_variable disarmed;
  bool done = false;
  std::thread backstop;
  explicit Watchdog(double seconds) {
    target = msgs(reinterpret_cast<id>(watchdogClass()), "new");
    timer = msgs(cls("NSTimer"), "timerWithTimeInterval:target:selector:userInfo:repeats:", seconds, target,
                 sel("fire:"), nil, static_cast<BOOL>(NO));
    msgs<void>(msgs(cls("NSRunLoop"), "currentRunLoop"), "addTimer:forMode:", timer,
               str("NSModalPanelRunLoopMode"));
    std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
    backstop = std::thread([this, seconds, test] {
      std::unique_lock<std::mutex> hold(lock);
      auto limit = std::chrono::duration<double>(seconds + kHardLimitExtraSeconds);
      if (disarmed.wait_for(hold, limit, [this] { return done; })) return;
      fprintf(stderr, "%s: the modal run neither ended nor could be aborted within %.0f s\n", test.c_str(),
              seconds + kHardLimitExtraSeconds);
      _exit(1);
    });
  }
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> hold(lock);
      done = true;
    }
    disarmed.notify_all();
    backstop.join();
    msgs<void>(timer, "invalidate");
    msgs<void>(target, "release");
  }
};

id makeAlert(const char* message, const char* informative, const std::vector<const char*>& buttons) {
  id alert = msgs(msgs(cls("NSAlert"), "alloc"), "init");
  msgs<void>(alert, "setMessageText:", str(message));
  if (informative) msgs<void>(alert, "setInformativeText:", str(informative));
  for (const char* title : buttons) msgs(alert, "addButtonWithTitle:", str(title));
  return alert;
}

id makeField() { return msgs(msgs(cls("NSTextField"), "alloc"), "initWithFrame:", makeRect(0, 0, 240, 24)); }

// Events queued for the modal run before it starts: the platform's own event
// dispatch (key equivalents, first responder, field editor, button tracking)
// handles them as it handles the X server's, the first thing the run does.
// (Events posted from a timer inside the run wait there until some input
// from the X server wakes it: a run answered that way sat through its whole
// time limit.)
id keyDown(id window, const char* characters) {
  id chars = str(characters);
  return msgs(cls("NSEvent"),
              "keyEventWithType:location:modifierFlags:timestamp:windowNumber:context:characters:"
              "charactersIgnoringModifiers:isARepeat:keyCode:",
              NSUInteger{10}, NSPoint{0, 0}, NSUInteger{0}, 0.0, msgs<NSInteger>(window, "windowNumber"), nil,
              chars, chars, static_cast<BOOL>(NO), static_cast<unsigned short>(0));
}

id mouse(id window, NSUInteger type, NSPoint where) {
  return msgs(
      cls("NSEvent"),
      "mouseEventWithType:location:modifierFlags:timestamp:windowNumber:context:eventNumber:clickCount:"
      "pressure:",
      type, where, NSUInteger{0}, 0.0, msgs<NSInteger>(window, "windowNumber"), nil, NSInteger{0},
      NSInteger{1}, 1.0f);
}

// Runs the alert modally with `events` queued for it. Returns the alert's answer.
NSInteger runAnswering(id alert, const std::vector<id>& events) {
  for (id event : events) msgs<void>(app(), "postEvent:atStart:", event, static_cast<BOOL>(NO));
  Watchdog watchdog(kModalLimitSeconds);
  return msgs<NSInteger>(alert, "runModal");
}

std::vector<id> typing(id window, const char* text) {
  std::vector<id> events;
  for (const char* p = text; *p; ++p) {
    char one[2] = {*p, 0};
    events.push_back(keyDown(window, one));
  }
  return events;
}

// Every NSTextField shown in the panel that is not `except`, as text.
std::vector<std::string> labelTexts(id panel, id except) {
  std::vector<std::string> texts;
  id subviews = msgs(msgs(panel, "contentView"), "subviews");
  NSUInteger count = msgs<NSUInteger>(subviews, "count");
  for (NSUInteger i = 0; i < count; i++) {
    id view = msgs(subviews, "objectAtIndex:", i);
    if (view != except && msgs<BOOL>(view, "isKindOfClass:", cls("NSTextField")))
      texts.push_back(utf8(msgs(view, "stringValue")));
  }
  return texts;
}

id viewWithText(id panel, const char* text) {
  id subviews = msgs(msgs(panel, "contentView"), "subviews");
  NSUInteger count = msgs<NSUInteger>(subviews, "count");
  for (NSUInteger i = 0; i < count; i++) {
    id view = msgs(subviews, "objectAtIndex:", i);
    if (msgs<BOOL>(view, "isKindOfClass:", cls("NSTextField")) && utf8(msgs(view, "stringValue")) == text)
      return view;
  }
  return nil;
}

NSRect frameOf(id view) { return msgs<NSRect>(view, "frame"); }

bool isFirstResponderOrItsEditor(id window, id field) {
  id responder = msgs(window, "firstResponder");
  if (responder == field) return true;
  return responder && msgs<BOOL>(responder, "isKindOfClass:", cls("NSText")) &&
         msgs(responder, "delegate") == field;
}

class GnustepAlert : public testing::Test {
 protected:
  static void SetUpTestSuite() { finishLaunchingOnce(); }
};

}  // namespace

TEST_F(GnustepAlert, GoToLineFieldIsLaidOutUnderTheMessageAndIsFirstResponder) {
  id alert = makeAlert("Go to Line", nullptr, {"Go", "Cancel"});
  id field = makeField();
  msgs<void>(alert, "setAccessoryView:", field);
  EXPECT_EQ(msgs(alert, "accessoryView"), field);
  msgs<void>(alert, "layout");
  id panel = msgs(alert, "window");
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(msgs<BOOL>(panel, "isKindOfClass:", cls("NSPanel")));
  EXPECT_TRUE(msgs<BOOL>(panel, "makeFirstResponder:", field));
  EXPECT_TRUE(isFirstResponderOrItsEditor(panel, field));

  id content = msgs(panel, "contentView");
  EXPECT_EQ(msgs(field, "superview"), content);
  NSRect bounds = msgs<NSRect>(content, "bounds");
  NSRect fieldFrame = frameOf(field);
  EXPECT_EQ(fieldFrame.size.width, 240);
  EXPECT_EQ(fieldFrame.size.height, 24);
  EXPECT_GE(fieldFrame.origin.x, 0);
  EXPECT_LE(fieldFrame.origin.x + fieldFrame.size.width, bounds.size.width);
  id message = viewWithText(panel, "Go to Line");
  ASSERT_NE(message, nullptr);
  EXPECT_GE(frameOf(message).origin.y, fieldFrame.origin.y + fieldFrame.size.height);
  EXPECT_LE(frameOf(message).origin.y + frameOf(message).size.height, bounds.size.height);
  id buttons = msgs(alert, "buttons");
  ASSERT_EQ(msgs<NSUInteger>(buttons, "count"), 2u);
  NSRect go = frameOf(msgs(buttons, "objectAtIndex:", NSUInteger{0}));
  NSRect cancel = frameOf(msgs(buttons, "objectAtIndex:", NSUInteger{1}));
  EXPECT_EQ(msgs(msgs(buttons, "objectAtIndex:", NSUInteger{0}), "superview"), content);
  EXPECT_LE(go.origin.y + go.size.height, fieldFrame.origin.y);
  EXPECT_GT(go.origin.x, cancel.origin.x + cancel.size.width - 1);  // the first button on the right
  EXPECT_LE(go.origin.x + go.size.width, bounds.size.width);
  EXPECT_GE(cancel.origin.x, 0);
  // No informative text: only the message shows; never GNUstep's stand-in.
  EXPECT_EQ(labelTexts(panel, field), std::vector<std::string>{"Go to Line"});

  std::vector<id> events = typing(panel, "42");
  events.push_back(keyDown(panel, "\r"));
  NSInteger result = runAnswering(alert, events);
  EXPECT_EQ(result, 1000);
  EXPECT_EQ(utf8(msgs(field, "stringValue")), "42");
  msgs<void>(alert, "release");
  msgs<void>(field, "release");
}

TEST_F(GnustepAlert, EscapePressesTheCancelButtonInBothLanguages) {
  struct Case {
    const char* message;
    const char* go;
    const char* cancel;
  } cases[] = {{"Go to Line", "Go", "Cancel"}, {"Satıra Git", "Git", "Vazgeç"}};
  for (const Case& c : cases) {
    id alert = makeAlert(c.message, nullptr, {c.go, c.cancel});
    id field = makeField();
    msgs<void>(alert, "setAccessoryView:", field);
    msgs<void>(alert, "layout");
    msgs<BOOL>(msgs(alert, "window"), "makeFirstResponder:", field);
    id panel = msgs(alert, "window");
    std::vector<id> events = typing(panel, "7");
    events.push_back(keyDown(panel, "\x1b"));
    NSInteger result = runAnswering(alert, events);
    EXPECT_EQ(result, 1001) << c.cancel;
    EXPECT_EQ(utf8(msgs(field, "stringValue")), "7") << c.cancel;
    msgs<void>(alert, "release");
    msgs<void>(field, "release");
  }
}

TEST_F(GnustepAlert, RunModalWithoutLayoutShowsMessageAndInformativeTextAndAnswersEachButton) {
  const char* titles[] = {"Save", "Don't Save", "Cancel"};
  for (NSInteger pressed = 0; pressed < 3; ++pressed) {
    id alert = makeAlert("Save changes?", "Your changes will be lost if you don't save them.",
                         {titles[0], titles[1], titles[2]});
    EXPECT_EQ(msgs(alert, "window"), nullptr);  // built by layout or runModal
    msgs<void>(alert, "layout");
    id panel = msgs(alert, "window");
    ASSERT_NE(panel, nullptr);
    std::vector<std::string> texts = labelTexts(panel, nil);
    EXPECT_EQ(texts, (std::vector<std::string>{"Save changes?",
                                               "Your changes will be lost if you don't save them."}));
    // A click in the middle of the button.
    id button = msgs(msgs(alert, "buttons"), "objectAtIndex:", static_cast<NSUInteger>(pressed));
    NSRect inWindow =
        msgs<NSRect>(button, "convertRect:toView:", msgs<NSRect>(button, "bounds"), static_cast<id>(nullptr));
    NSPoint middle{inWindow.origin.x + inWindow.size.width / 2, inWindow.origin.y + inWindow.size.height / 2};
    NSInteger result = runAnswering(alert, {mouse(panel, 1, middle), mouse(panel, 2, middle)});
    EXPECT_EQ(result, 1000 + pressed) << titles[pressed];
    msgs<void>(alert, "release");
  }
}
