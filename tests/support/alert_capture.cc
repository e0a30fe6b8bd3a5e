/*
 * Swaps Objective-C method implementations at run time so that modal calls return at once, with
 * answers taken from the variables below. The script functions fill those variables, the
 * replacements read them and note each run, and the query functions report what was noted. A reset
 * clears the variables but leaves the replacements in place, so scripts must be set after a reset,
 * not before it.
 */
#include "support/alert_capture.h"

#include <cstdlib>
#include <deque>

#include "platform/objc_msg.h"
#include "shell/bridging.h"

namespace {

std::vector<CapturedAlert> recorded;
// Used up one per alert, while the panel answers below stay in force until they are scripted again
// or reset.
std::deque<long> answers;
long panelResponse = 0;
std::string panelPath;
int panelRuns = 0;
long openResponse = 0;
std::string openPath;
int openRuns = 0;
bool accessoryScripted = false;
std::string accessoryText;

std::string utf8Of(id string) {
  size_t length = 0;
  char* copy = copyUtf8(string, &length);
  // Built with the length, so a zero byte inside the text does not end it early; a null copy
  // becomes an empty string.
  std::string result = copy ? std::string(copy, length) : std::string();
  free(copy);
  return result;
}

NSInteger capturedRunModal(id self, SEL) {
  CapturedAlert alert;
  alert.message = utf8Of(msgs(self, "messageText"));
  alert.informative = utf8Of(msgs(self, "informativeText"));
  id buttons = msgs(self, "buttons");
  NSUInteger count = msgs<NSUInteger>(buttons, "count");
  for (NSUInteger i = 0; i < count; i++)
    alert.buttons.push_back(utf8Of(msgs(msgs(buttons, "objectAtIndex:", i), "title")));
  if (id accessory = msgs(self, "accessoryView")) {
    alert.accessoryClass = object_getClassName(accessory);
    NSRect frame = msgs<NSRect>(accessory, "frame");
    alert.accessorySize = {frame.size.width, frame.size.height};
    alert.accessoryFirstResponder = msgs(msgs(self, "window"), "initialFirstResponder") == accessory;
    // Read before the scripted text is set, so the record keeps what the alert opened with.
    alert.accessoryText = utf8Of(msgs(accessory, "stringValue"));
    if (accessoryScripted) msgs<void>(accessory, "setStringValue:", makeString(accessoryText.c_str()));
  }
  recorded.push_back(alert);
  // With answers 1001 and 1002 queued, three alerts return 1001, 1002 and then 1000.
  if (answers.empty()) return 1000;
  long answer = answers.front();
  answers.pop_front();
  return answer;
}

NSInteger capturedPanelRunModal(id, SEL) {
  panelRuns++;
  return panelResponse;
}

id capturedPanelURL(id, SEL) {
  if (panelPath.empty()) return nullptr;
  return msgs(cls("NSURL"), "fileURLWithPath:", makeString(panelPath.c_str()));
}

NSInteger capturedOpenRunModal(id, SEL) {
  openRuns++;
  return openResponse;
}

id capturedOpenURLs(id, SEL) {
  // No path gives an empty array, not nil as for the Save panel's URL.
  id urls = msgs(cls("NSMutableArray"), "array");
  if (!openPath.empty())
    msgs<void>(urls, "addObject:", msgs(cls("NSURL"), "fileURLWithPath:", makeString(openPath.c_str())));
  return urls;
}

void replace(const char* className, const char* selector, IMP implementation, const char* fallbackTypes) {
  Class klass = objc_getClass(className);
  Method existing = class_getInstanceMethod(klass, sel(selector));
  // The lookup also finds inherited methods, so their real encoding is kept; the fallback serves a
  // class that has no such method. class_replaceMethod then adds the method to this class if it
  // was only inherited, leaving the superclass as it was.
  const char* types = existing ? method_getTypeEncoding(existing) : fallbackTypes;
  class_replaceMethod(klass, sel(selector), implementation, types);
}

}  // namespace

void installAlertCapture() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  replace("NSAlert", "runModal", toImp(capturedRunModal), "q@:");
  replace("NSSavePanel", "runModal", toImp(capturedPanelRunModal), "q@:");
  replace("NSSavePanel", "URL", toImp(capturedPanelURL), "@@:");
  // NSOpenPanel has a runModal of its own: Open and Save panels answer apart.
  replace("NSOpenPanel", "runModal", toImp(capturedOpenRunModal), "q@:");
  replace("NSOpenPanel", "URLs", toImp(capturedOpenURLs), "@@:");
}

void resetAlertCapture() {
  recorded.clear();
  answers.clear();
  panelResponse = 0;
  panelPath.clear();
  panelRuns = 0;
  openResponse = 0;
  openPath.clear();
  openRuns = 0;
  accessoryScripted = false;
  accessoryText.clear();
}

void scriptAccessoryText(const std::string& text) {
  accessoryScripted = true;
  accessoryText = text;
}

void scriptAlertAnswers(const std::vector<long>& responses) {
  // Replaces answers still waiting from an earlier call instead of adding to them.
  answers.assign(responses.begin(), responses.end());
}

// This is the live list: later alerts lengthen it and a reset empties it, so copy what must
// outlast either.
const std::vector<CapturedAlert>& capturedAlerts() { return recorded; }

void scriptSavePanel(long response, const std::string& path) {
  panelResponse = response;
  panelPath = path;
}

int savePanelRuns() { return panelRuns; }

void scriptOpenPanel(long response, const std::string& path) {
  openResponse = response;
  openPath = path;
}

int openPanelRuns() { return openRuns; }
