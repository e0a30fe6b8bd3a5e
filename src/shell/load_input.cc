#include "shell/load_input.h"

#include <cstring>
#include <deque>
#include <string>

#include "display/line_layout.h"
#include "files/background_load.h"
#include "input/clipboard.h"
#include "input/input_method.h"
#include "input/keyboard.h"
#include "input/mouse.h"
#include "search/find_bar.h"
#include "shell/bridging.h"
#include "shell/delegate_class.h"
#include "shell/document_commands.h"
#include "shell/editor_state.h"
#include "shell/journal_offer.h"
#include "shell/recent_files.h"
#include "shell/title_status.h"

namespace {

constexpr NSInteger kMiddleButton = 2;
constexpr double kProgressEverySeconds = 0.1;

using ActionImp = void (*)(id, SEL, id);
using CommandImp = void (*)(id, SEL, SEL);
using CommitImp = void (*)(id, SEL, id, NSRange);
using ComposeImp = void (*)(id, SEL, id, NSRange, NSRange);
using PlainImp = void (*)(id, SEL);
using AnswerImp = BOOL (*)(id, SEL);
using ShouldCloseImp = BOOL (*)(id, SEL, id);
using ShouldTerminateImp = NSUInteger (*)(id, SEL, id);

enum class Queued {
  Text,         // insertText:
  Command,      // doCommandBySelector:
  Commit,       // insertText:replacementRange:
  Compose,      // setMarkedText:selectedRange:replacementRange:
  Unmark,       // unmarkText
  Click,        // mouseDown: at a point of the document view
  Drag,         // mouseDragged: to a point of the document view
  MiddleClick,  // a middle click's paste of the primary selection at a point
  Action,       // an action method of the view or the delegate, sent again with no sender
  Search,       // the find field's text or options changed: search as typed
  OpenRecent,   // a file of Open Recent, by its path
  Terminate,    // Quit
  Close,        // the window's closing
  HangUp,       // SIGHUP
};

struct QueuedInput {
  Queued kind = Queued::Text;
  bool lasting = false;      // changes the text or writes a file
  bool windowLevel = false;  // kept when the load ends without the file
  id object = nullptr;       // retained: a copy of the text, or the window
  id target = nullptr;       // the view or the delegate (they live as long as the process)
  SEL selector = nullptr;
  ActionImp action = nullptr;
  NSRange first{}, second{};
  CGPoint point{};
  NSInteger clicks = 0;
  bool shift = false;
  std::string path;
  void (*handler)() = nullptr;
  bool withFindBar = false;  // runs with the find bar as it stood when it was queued
  FindBarState findBar;
};

QueuedInput entryOf(Queued kind) {
  QueuedInput entry;
  entry.kind = kind;
  return entry;
}

std::deque<QueuedInput> queue;
bool replayScheduled = false;  // runQueuedInput: waits on the run loop
bool replaying = false;        // inside the loop that runs the queue
bool replayingEntry = false;   // one queued entry runs: what it does acts at once
bool waitingForPaste = false;  // a queued paste waits for its text
bool queuedComposing = false;  // the queue ends in a composition (what hasMarkedText answers)
bool progressScheduled = false;

// The methods the guards stand in front of, as they were.
struct Originals {
  ActionImp insertText, mouseDown, mouseDragged, otherMouseDown, controlTextDidChange;
  CommandImp doCommand;
  CommitImp commit;
  ComposeImp compose;
  PlainImp unmark;
  AnswerImp hasMarked;
  ShouldCloseImp shouldClose;
  ShouldTerminateImp shouldTerminate;
  ActionImp doNew, doOpen, openRecent;
} originals;

// Action methods that simply wait in the queue, and whether they last.
struct QueuedAction {
  const char* name;
  bool onDelegate;
  bool lasting;
  bool search;   // runs as searchAsTyped (the toggles of the find bar)
  bool findBar;  // reads the find bar: runs with it as it stood when queued
  ActionImp original;
};
QueuedAction queuedActions[] = {
    {"cut:", false, true, false, false, nullptr},
    {"copy:", false, false, false, false, nullptr},
    {"paste:", false, true, false, false, nullptr},
    {"selectAll:", false, false, false, false, nullptr},
    {"undoAction:", false, true, false, false, nullptr},
    {"redoAction:", false, true, false, false, nullptr},
    {"findNextAction:", false, false, false, true, nullptr},
    {"findPrevAction:", false, false, false, true, nullptr},
    {"replaceAction:", false, true, false, true, nullptr},
    {"replaceAllAction:", false, true, false, true, nullptr},
    {"findOptionsChanged:", false, false, true, true, nullptr},
    {"doSave:", true, true, false, false, nullptr},
    {"doSaveAs:", true, true, false, false, nullptr},
    {"revertDocumentToSaved:", true, false, false, false, nullptr},
    {"goToLineAction:", true, false, false, false, nullptr},
};

id copyOf(id text) {
  id plain = plainString(text);
  return plain ? msgs(plain, "copy") : nullptr;
}

uint64_t lengthOf(id text) {
  id plain = plainString(text);
  return plain ? msgs<NSUInteger>(plain, "length") : 0;
}

void release(QueuedInput& entry) {
  if (entry.object) msgs<void>(entry.object, "release");
  entry.object = nullptr;
}

void append(QueuedInput entry) {
  queue.push_back(std::move(entry));
  updateStatusBar();
}

bool sameFindBar(const FindBarState& a, const FindBarState& b) {
  return a.built == b.built && a.pattern == b.pattern && a.replacement == b.replacement &&
         a.options.matchCase == b.options.matchCase && a.options.wholeWord == b.options.wholeWord &&
         a.options.regex == b.options.regex && a.options.turkish == b.options.turkish;
}

void appendAction(ActionImp action, id target, SEL selector, bool lasting, bool windowLevel = false,
                  bool findBar = false) {
  QueuedInput entry = entryOf(Queued::Action);
  if (findBar) {
    entry.withFindBar = true;
    entry.findBar = captureFindBar();
  }
  entry.action = action;
  entry.target = target;
  entry.selector = selector;
  entry.lasting = lasting;
  entry.windowLevel = windowLevel;
  append(std::move(entry));
}

void appendSearch() {
  QueuedInput entry = entryOf(Queued::Search);
  entry.withFindBar = true;
  entry.findBar = captureFindBar();
  // The same search again from the match it selected selects that match: once is enough.
  if (!queue.empty() && queue.back().kind == Queued::Search &&
      sameFindBar(queue.back().findBar, entry.findBar))
    return;
  append(std::move(entry));
}

void scheduleReplay() {
  if (replayScheduled || !editor.documentView) return;
  replayScheduled = true;
  msgs<void>(editor.documentView, "performSelector:withObject:afterDelay:", sel("runQueuedInput:"),
             static_cast<id>(nullptr), 0.0);
}

void cancelReplay() {
  if (!replayScheduled) return;
  replayScheduled = false;
  msgs<void>(cls("NSObject"), "cancelPreviousPerformRequestsWithTarget:selector:object:", editor.documentView,
             sel("runQueuedInput:"), static_cast<id>(nullptr));
}

void dropAll() {
  for (QueuedInput& entry : queue) release(entry);
  queue.clear();
  cancelReplay();
  waitingForPaste = false;
  queuedComposing = false;
}

void run(QueuedInput& e) {
  id view = editor.documentView;
  switch (e.kind) {
    case Queued::Text:
      originals.insertText(view, sel("insertText:"), e.object);
      break;
    case Queued::Command:
      originals.doCommand(view, sel("doCommandBySelector:"), e.selector);
      break;
    case Queued::Commit:
      originals.commit(view, sel("insertText:replacementRange:"), e.object, e.first);
      break;
    case Queued::Compose:
      originals.compose(view, sel("setMarkedText:selectedRange:replacementRange:"), e.object, e.first,
                        e.second);
      break;
    case Queued::Unmark:
      originals.unmark(view, sel("unmarkText"));
      break;
    case Queued::Click:
      clickAt(e.point, e.clicks, e.shift);
      break;
    case Queued::Drag:
      dragTo(e.point);
      break;
    case Queued::MiddleClick:
      endComposition();
      pastePrimaryAt(offsetForPoint(e.point.x, e.point.y));
      break;
    case Queued::Action:
      e.action(e.target, e.selector, nullptr);
      break;
    case Queued::Search:
      searchAsTyped();
      break;
    case Queued::OpenRecent:
      openRecentPath(e.path.c_str());
      break;
    case Queued::Terminate:
      msgs<void>(msgs(cls("NSApplication"), "sharedApplication"), "terminate:", static_cast<id>(nullptr));
      break;
    case Queued::Close:
      if (originals.shouldClose(brimletDelegate(), sel("windowShouldClose:"), e.object))
        msgs<void>(e.object, "close");
      break;
    case Queued::HangUp:
      e.handler();
      break;
  }
}

// Runs the queue in order until it is empty, a load runs again (a queued Revert
// or Open started one) or a queued paste waits for its text.
void runQueue() {
  replayScheduled = false;
  if (replaying) return;
  replaying = true;
  while (!queue.empty() && !loadRunning()) {
    if (pasteInProgress()) {
      waitingForPaste = true;
      break;
    }
    QueuedInput entry = std::move(queue.front());
    queue.pop_front();
    replayingEntry = true;
    if (entry.withFindBar) pinFindBar(&entry.findBar);
    run(entry);
    pinFindBar(nullptr);
    replayingEntry = false;
    release(entry);
  }
  replaying = false;
  if (queue.empty()) queuedComposing = false;
  updateStatusBar();
}

void viewRunQueuedInput(id, SEL, id) { runQueue(); }

void viewLoadProgressTick(id, SEL, id) {
  progressScheduled = false;
  if (loadRunning()) updateStatusBar();
}

// The guards.

void guardedInsertText(id self, SEL cmd, id text) {
  if (!inputMustWait()) {
    originals.insertText(self, cmd, text);
    return;
  }
  QueuedInput entry = entryOf(Queued::Text);
  entry.object = copyOf(text);
  entry.lasting = lengthOf(text) > 0;
  // Text typed during a composition commits it.
  queuedComposing = false;
  append(std::move(entry));
}

void guardedDoCommand(id self, SEL cmd, SEL command) {
  // Escape ends a paste that waits for its text at once: the queue may wait on it.
  bool endsPaste = command && sel_isEqual(command, sel("cancelOperation:")) && pasteInProgress();
  if (!inputMustWait() || endsPaste || !command) {
    originals.doCommand(self, cmd, command);
    return;
  }
  QueuedInput entry = entryOf(Queued::Command);
  entry.selector = command;
  entry.lasting = keyboardCommandEdits(sel_getName(command));
  append(std::move(entry));
}

void guardedCommit(id self, SEL cmd, id text, NSRange replacement) {
  if (!inputMustWait()) {
    originals.commit(self, cmd, text, replacement);
    return;
  }
  QueuedInput entry = entryOf(Queued::Commit);
  entry.object = copyOf(text);
  entry.first = replacement;
  entry.lasting = lengthOf(text) > 0;
  queuedComposing = false;
  append(std::move(entry));
}

void guardedCompose(id self, SEL cmd, id text, NSRange selected, NSRange replacement) {
  if (!inputMustWait()) {
    originals.compose(self, cmd, text, selected, replacement);
    return;
  }
  QueuedInput entry = entryOf(Queued::Compose);
  entry.object = copyOf(text);
  entry.first = selected;
  entry.second = replacement;
  queuedComposing = lengthOf(text) > 0;
  append(std::move(entry));
}

void guardedUnmark(id self, SEL cmd) {
  if (!inputMustWait()) {
    originals.unmark(self, cmd);
    return;
  }
  QueuedInput entry = entryOf(Queued::Unmark);
  entry.lasting = queuedComposing;
  queuedComposing = false;
  append(std::move(entry));
}

BOOL guardedHasMarked(id self, SEL cmd) {
  if (inputMustWait() && queuedComposing) return YES;
  return originals.hasMarked(self, cmd);
}

void guardedMouseDown(id self, SEL cmd, id event) {
  if (!inputMustWait()) {
    originals.mouseDown(self, cmd, event);
    return;
  }
  QueuedInput entry = entryOf(Queued::Click);
  entry.point = viewPointOfEvent(self, event);
  entry.clicks = msgs<NSInteger>(event, "clickCount");
  entry.shift = eventHasShift(event);
  queuedComposing = false;  // a click throws a composition away
  append(std::move(entry));
}

void guardedMouseDragged(id self, SEL cmd, id event) {
  if (!inputMustWait()) {
    originals.mouseDragged(self, cmd, event);
    return;
  }
  QueuedInput entry = entryOf(Queued::Drag);
  entry.point = viewPointOfEvent(self, event);
  append(std::move(entry));
  // Scrolling acts at once; the point was taken before it.
  msgs<BOOL>(self, "autoscroll:", event);
}

void guardedOtherMouseDown(id self, SEL cmd, id event) {
  if (!inputMustWait()) {
    originals.otherMouseDown(self, cmd, event);
    return;
  }
  if (msgs<NSInteger>(event, "buttonNumber") != kMiddleButton) return;
  QueuedInput entry = entryOf(Queued::MiddleClick);
  entry.point = viewPointOfEvent(self, event);
  entry.lasting = true;
  queuedComposing = false;
  append(std::move(entry));
}

void guardedControlTextDidChange(id self, SEL cmd, id notification) {
  id field = notification ? msgs(notification, "object") : nullptr;
  if (!inputMustWait() || !field || field != editor.findBar.findField) {
    originals.controlTextDidChange(self, cmd, notification);
    return;
  }
  appendSearch();
}

void guardedQueuedAction(id self, SEL cmd, id sender) {
  for (QueuedAction& action : queuedActions) {
    if (!action.original || !sel_isEqual(cmd, sel(action.name))) continue;
    if (!inputMustWait())
      action.original(self, cmd, sender);
    else if (action.search)
      appendSearch();
    else
      appendAction(action.original, self, cmd, action.lasting, false, action.findBar);
    return;
  }
}

// New: after the queued typing when there is some; otherwise the load stops.
void guardedDoNew(id self, SEL cmd, id sender) {
  if (inputMustWait()) {
    if (queuedInputLasts()) {
      appendAction(originals.doNew, self, cmd, false, true);
      return;
    }
    stopLoadAndDropInput();
  }
  originals.doNew(self, cmd, sender);
}

// Open: after the queued typing when there is some. Otherwise the panel comes
// at once while the load goes on, and the load stops when a file is chosen.
void guardedDoOpen(id self, SEL cmd, id sender) {
  if (!inputMustWait()) {
    originals.doOpen(self, cmd, sender);
    return;
  }
  if (queuedInputLasts()) {
    appendAction(originals.doOpen, self, cmd, false, true);
    return;
  }
  char path[kPathCapacity];
  if (!chooseFileToOpen(path)) return;
  if (inputMustWait()) {
    if (queuedInputLasts()) {
      // Typed while the panel was up? Nothing can be; but keep what lasts first.
      QueuedInput entry = entryOf(Queued::OpenRecent);
      entry.path = path;
      entry.windowLevel = true;
      append(std::move(entry));
      return;
    }
    stopLoadAndDropInput();
  }
  if (confirmDiscardChanges()) openChosenFile(path);
}

void guardedOpenRecent(id self, SEL cmd, id sender) {
  if (!inputMustWait()) {
    originals.openRecent(self, cmd, sender);
    return;
  }
  const char* path = recentPathOfItem(sender);
  if (!path) return;
  if (queuedInputLasts()) {
    QueuedInput entry = entryOf(Queued::OpenRecent);
    entry.path = path;
    entry.windowLevel = true;
    append(std::move(entry));
    return;
  }
  std::string chosen = path;
  stopLoadAndDropInput();
  openRecentPath(chosen.c_str());
}

BOOL guardedShouldClose(id self, SEL cmd, id window) {
  if (inputMustWait()) {
    if (queuedInputLasts()) {
      if (queue.empty() || queue.back().kind != Queued::Close) {
        QueuedInput entry = entryOf(Queued::Close);
        entry.object = msgs(window, "retain");
        entry.windowLevel = true;
        append(std::move(entry));
      }
      return NO;
    }
    stopLoadAndDropInput();
  }
  return originals.shouldClose(self, cmd, window);
}

NSUInteger guardedShouldTerminate(id self, SEL cmd, id application) {
  if (inputMustWait()) {
    if (queuedInputLasts()) {
      if (queue.empty() || queue.back().kind != Queued::Terminate) {
        QueuedInput entry = entryOf(Queued::Terminate);
        entry.windowLevel = true;
        append(std::move(entry));
      }
      return kTerminateCancel;
    }
    stopLoadAndDropInput();
  }
  return originals.shouldTerminate(self, cmd, application);
}

// Puts `replacement` in place of the method `name` of `klass`; the method as it was.
IMP guard(Class klass, const char* name, IMP replacement) {
  Method method = class_getInstanceMethod(klass, sel(name));
  if (!method) return nullptr;
  IMP old = method_getImplementation(method);
  class_replaceMethod(klass, sel(name), replacement, method_getTypeEncoding(method));
  return old;
}

template <typename F>
void guardInto(F* slot, Class klass, const char* name, IMP replacement) {
  *slot = castFunction<F>(guard(klass, name, replacement));
}

}  // namespace

void installLoadInputGuards() {
  static bool installed = false;
  if (installed || !editor.viewClass || !brimletDelegate()) return;
  installed = true;
  Class view = editor.viewClass;
  Class delegate = object_getClass(brimletDelegate());
  class_addMethod(view, sel("runQueuedInput:"), toImp(viewRunQueuedInput), "v@:@");
  class_addMethod(view, sel("loadProgressTick:"), toImp(viewLoadProgressTick), "v@:@");

  guardInto(&originals.insertText, view, "insertText:", toImp(guardedInsertText));
  guardInto(&originals.doCommand, view, "doCommandBySelector:", toImp(guardedDoCommand));
  guardInto(&originals.commit, view, "insertText:replacementRange:", toImp(guardedCommit));
  guardInto(&originals.compose, view, "setMarkedText:selectedRange:replacementRange:", toImp(guardedCompose));
  guardInto(&originals.unmark, view, "unmarkText", toImp(guardedUnmark));
  guardInto(&originals.hasMarked, view, "hasMarkedText", toImp(guardedHasMarked));
  guardInto(&originals.mouseDown, view, "mouseDown:", toImp(guardedMouseDown));
  guardInto(&originals.mouseDragged, view, "mouseDragged:", toImp(guardedMouseDragged));
  guardInto(&originals.otherMouseDown, view, "otherMouseDown:", toImp(guardedOtherMouseDown));
  guardInto(&originals.controlTextDidChange, view,
            "controlTextDidChange:", toImp(guardedControlTextDidChange));
  for (QueuedAction& action : queuedActions)
    guardInto(&action.original, action.onDelegate ? delegate : view, action.name, toImp(guardedQueuedAction));

  guardInto(&originals.doNew, delegate, "doNew:", toImp(guardedDoNew));
  guardInto(&originals.doOpen, delegate, "doOpen:", toImp(guardedDoOpen));
  guardInto(&originals.openRecent, delegate, "openRecentAction:", toImp(guardedOpenRecent));
  guardInto(&originals.shouldClose, delegate, "windowShouldClose:", toImp(guardedShouldClose));
  guardInto(&originals.shouldTerminate, delegate,
            "applicationShouldTerminate:", toImp(guardedShouldTerminate));
}

bool inputMustWait() {
  if (replayingEntry) return false;
  return loadRunning() || !queue.empty() || replayScheduled || waitingForPaste;
}

bool queuedInputLasts() {
  for (const QueuedInput& entry : queue)
    if (entry.lasting) return true;
  return false;
}

void stopLoadAndDropInput() {
  if (loadRunning()) cancelLoad();
  dropAll();
  updateStatusBar();
}

void queueHangUp(void (*handler)()) {
  QueuedInput entry = entryOf(Queued::HangUp);
  entry.handler = handler;
  entry.windowLevel = true;
  append(std::move(entry));
}

void queuedPasteEnded() {
  if (!waitingForPaste) return;
  waitingForPaste = false;
  scheduleReplay();
}

uint64_t queuedInputCount() { return queue.size(); }

void scheduleLoadProgress() {
  if (progressScheduled || !editor.documentView) return;
  progressScheduled = true;
  id modes = msgs(cls("NSArray"), "arrayWithObjects:", makeString("NSDefaultRunLoopMode"),
                  makeString("NSModalPanelRunLoopMode"), makeString("NSEventTrackingRunLoopMode"),
                  static_cast<id>(nullptr));
  msgs<void>(editor.documentView, "performSelector:withObject:afterDelay:inModes:", sel("loadProgressTick:"),
             static_cast<id>(nullptr), kProgressEverySeconds, modes);
}

void loadEnded(bool loaded) {
  if (loaded) {
    // A whole load has its caller add the file to the recent ones when loadFile
    // returns; a load that ran on is added once it holds the file.
    rememberRecentDocument();
    offerRecoveryForLoadedFile();
  }
  updateTitle();
  if (!loaded) {
    // Input aimed at a file that is not there: only the commands on the window
    // and the application still stand.
    std::deque<QueuedInput> kept;
    for (QueuedInput& entry : queue) {
      if (entry.windowLevel)
        kept.push_back(std::move(entry));
      else
        release(entry);
    }
    queue.swap(kept);
    queuedComposing = false;
    waitingForPaste = false;
  }
  updateStatusBar();
  if (!queue.empty() && !replaying) scheduleReplay();
}
