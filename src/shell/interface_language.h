// The user-interface language, decided once at start-up: the first of the
// user's preferred languages that the program speaks (Turkish or English)
// decides, as a gettext program takes the first language of its list it has
// a catalogue for; English when the list names neither.
#pragma once

#include "platform/objc_msg.h"

// True when `tag` (a platform string, may be nil) is a Turkish language tag:
// its UTF-8 form begins with the lower-case bytes "tr" ("tr", "tr-TR").
bool isTurkishLanguageTag(id tag);
// True when `tag` (a platform string, may be nil) names English ("en", "en-GB").
bool isEnglishLanguageTag(id tag);
// The first Turkish or English tag of the main bundle's
// preferredLocalizations, else of NSLocale preferredLanguages; nil when
// neither list has one. Not retained.
id preferredLanguageTag();
// True for the Turkish interface by the rule above.
bool decideTurkishInterface();
// `turkish` in the Turkish interface, `english` otherwise (UTF-8 texts).
const char* pick(const char* turkish, const char* english);
