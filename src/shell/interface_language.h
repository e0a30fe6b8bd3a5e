// The user-interface language, decided once at start-up: Turkish when the
// user's first preferred language is Turkish, English in every other case.
#pragma once

#include "platform/objc_msg.h"

// True when `tag` (a platform string, may be nil) is a Turkish language tag:
// its UTF-8 form begins with the lower-case bytes "tr" ("tr", "tr-TR").
bool isTurkishLanguageTag(id tag);
// The first of the main bundle's preferredLocalizations, else the first of
// NSLocale preferredLanguages; nil when both are empty. Autoreleased.
id preferredLanguageTag();
// True for the Turkish interface by the rule above.
bool decideTurkishInterface();
// `turkish` in the Turkish interface, `english` otherwise (UTF-8 texts).
const char* pick(const char* turkish, const char* english);
