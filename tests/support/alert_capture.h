// Answers modal alerts and the Save panel in a test binary, without a person.
//
// installAlertCapture replaces -[NSAlert runModal] with a function that
// records the alert's message, informative text and button titles and
// returns the next scripted response (1000 when none is scripted), and
// -[NSSavePanel runModal] / -[NSSavePanel URL] and -[NSOpenPanel runModal] /
// -[NSOpenPanel URLs] with ones that return the scripted panel answers. An
// alert with an accessory text field gets the scripted accessory text typed
// into it before it is answered. The product is untouched; only this
// binary's classes change. Main thread only.
#pragma once

#include <string>
#include <vector>

struct CapturedSize {
  double width, height;
};

struct CapturedAlert {
  std::string message;
  std::string informative;
  std::vector<std::string> buttons;
  // The accessory view, when the alert has one: its class, size, whether its
  // window starts with it as first responder, and its text when the run began.
  std::string accessoryClass;
  CapturedSize accessorySize{0, 0};
  bool accessoryFirstResponder = false;
  std::string accessoryText;
};

// Replaces the methods (once; later calls do nothing).
void installAlertCapture();
// Forgets recorded alerts, scripted answers and the panel script (answer 0, no path).
void resetAlertCapture();
// Queues the responses the next alerts return, in order.
void scriptAlertAnswers(const std::vector<long>& responses);
// The next alerts with an accessory view set its string value to `text` before
// they return (the text a person would have typed); cleared by a reset.
void scriptAccessoryText(const std::string& text);
// The alerts run since the last reset, oldest first.
const std::vector<CapturedAlert>& capturedAlerts();
// The next Save panels return `response`; their URL is a file URL of `path` (nil when empty).
void scriptSavePanel(long response, const std::string& path);
// Number of Save panels run since the last reset.
int savePanelRuns();
// The next Open panels return `response`; their URLs hold a file URL of `path` (none when empty).
void scriptOpenPanel(long response, const std::string& path);
// Number of Open panels run since the last reset.
int openPanelRuns();
