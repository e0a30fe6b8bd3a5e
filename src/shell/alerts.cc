/*
 * Builds native alerts by adding buttons in argument order, which fixes the response each one
 * gives; runAlert also owns its alert and releases it once the modal run ends.
 */
#include "shell/alerts.h"

#include "shell/bridging.h"
#include "shell/editor_state.h"

id makeAlert(const char* message, const char* first, const char* second) {
  id alert = msgs(msgs(cls("NSAlert"), "alloc"), "init");
  msgs<void>(alert, "setMessageText:", makeString(message));
  msgs<id>(alert, "addButtonWithTitle:", makeString(first));
  if (second) msgs<id>(alert, "addButtonWithTitle:", makeString(second));
  return alert;
}

NSInteger runAlert(const char* message, const char* informative, const char* first, const char* second,
                   const char* third) {
  id alert = makeAlert(message, first, second);
  if (informative) msgs<void>(alert, "setInformativeText:", makeString(informative));
  // When `second` is null this is the second button added, so it answers 1001 and not 1002.
  if (third) msgs<id>(alert, "addButtonWithTitle:", makeString(third));
  NSInteger response = msgs<NSInteger>(alert, "runModal");
  msgs<void>(alert, "release");
  return response;
}

void showError(const char* message, const char* informative) {
  runAlert(message, informative, editor.turkish ? "Tamam" : "OK", nullptr, nullptr);
}
