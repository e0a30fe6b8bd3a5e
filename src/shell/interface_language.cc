/*
 * Walks the platform's language lists in order, testing the first two bytes of each tag, and turns
 * the first match into the Turkish-or-not answer; pick reads editor.turkish instead of asking
 * again.
 */
#include "shell/interface_language.h"

#include <cstdlib>

#include "shell/bridging.h"
#include "shell/editor_state.h"

namespace {

bool hasPrefix(id tag, char first, char second) {
  if (!tag) return false;
  size_t length = 0;
  char* bytes = copyUtf8(tag, &length);
  if (!bytes) return false;
  // The length test comes first, so a one-byte tag is never read past its end; "en-GB" passes for
  // 'e', 'n'.
  bool match = length >= 2 && bytes[0] == first && bytes[1] == second;
  free(bytes);
  return match;
}

// The first element of `array` in a language the program speaks, or nil.
id firstSpoken(id array) {
  NSUInteger count = array ? msg<NSUInteger>(array, sel("count")) : 0;
  for (NSUInteger i = 0; i < count; ++i) {
    id tag = msg<id>(array, sel("objectAtIndex:"), i);
    if (isTurkishLanguageTag(tag) || isEnglishLanguageTag(tag)) return tag;
  }
  return nullptr;
}

}  // namespace

bool isTurkishLanguageTag(id tag) { return hasPrefix(tag, 't', 'r'); }

bool isEnglishLanguageTag(id tag) { return hasPrefix(tag, 'e', 'n'); }

id preferredLanguageTag() {
  id bundle = msg<id>(cls("NSBundle"), sel("mainBundle"));
  id tag = firstSpoken(msg<id>(bundle, sel("preferredLocalizations")));
  if (!tag) tag = firstSpoken(msg<id>(cls("NSLocale"), sel("preferredLanguages")));
  return tag;
}

// With no match the tag is nil, hasPrefix gives false, and the interface is English.
bool decideTurkishInterface() { return isTurkishLanguageTag(preferredLanguageTag()); }

const char* pick(const char* turkish, const char* english) { return editor.turkish ? turkish : english; }
