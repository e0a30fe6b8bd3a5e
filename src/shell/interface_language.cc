/*
 * Chooses between Turkish and English from the first preferred language tag.
 * decideTurkishInterface asks the platform, while pick reads editor.turkish, so that flag must be
 * set before texts are picked.
 */
#include "shell/interface_language.h"

#include <cstdlib>

#include "shell/bridging.h"
#include "shell/editor_state.h"

namespace {

id firstElement(id array) {
  // The count is checked first because objectAtIndex: raises on an empty array.
  if (!array || msg<NSUInteger>(array, sel("count")) == 0) return nullptr;
  return msg<id>(array, sel("objectAtIndex:"), static_cast<NSUInteger>(0));
}

}  // namespace

bool isTurkishLanguageTag(id tag) {
  if (!tag) return false;
  size_t length = 0;
  char* bytes = copyUtf8(tag, &length);
  if (!bytes) return false;
  // The length test keeps both byte reads inside the copy.
  bool turkish = length >= 2 && bytes[0] == 't' && bytes[1] == 'r';
  free(bytes);
  return turkish;
}

id preferredLanguageTag() {
  id bundle = msg<id>(cls("NSBundle"), sel("mainBundle"));
  id tag = firstElement(msg<id>(bundle, sel("preferredLocalizations")));
  if (!tag) tag = firstElement(msg<id>(cls("NSLocale"), sel("preferredLanguages")));
  return tag;
}

bool decideTurkishInterface() { return isTurkishLanguageTag(preferredLanguageTag()); }

const char* pick(const char* turkish, const char* english) { return editor.turkish ? turkish : english; }
