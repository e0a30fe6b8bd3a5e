// The user's preferred languages as the environment names them, by the rule
// gettext programs follow. The locale of messages is the first of LC_ALL,
// LC_MESSAGES and LANG that is set and not empty ("C" when none is).
// LANGUAGE, a colon-separated list, comes first when it is set and not
// empty, unless that locale is exactly "C" or "POSIX" ("C.UTF-8" does not
// silence it); then the list is LANGUAGE's entries alone, as gettext looks
// no further than them. Otherwise the list is the locale's language.
// Whether the named locale is installed plays no part (gettext falls back to
// "C" when it is not): a Turkish environment gives "tr" first even on a
// system without the Turkish locale, as if the locale were installed.
//
// Each entry becomes a language tag: "tr_TR.UTF-8" and "tr_TR@euro" give
// "tr-TR", "C" and "POSIX" give "en". English ends every list as the last
// fallback, the untranslated texts of a gettext program. On GNUstep,
// +[NSLocale preferredLanguages] answers with this list
// (installGnustepLanguageAdditions).
#pragma once

#include <string>
#include <vector>

// Looks a variable up; returns null when it is not set. `getenv` by default.
using EnvironmentLookup = const char* (*)(const char* name);

// The preferred language tags, most preferred first, never empty.
std::vector<std::string> preferredLanguagesFromEnvironment(EnvironmentLookup lookup);
// One locale or language name as a language tag; "" for an empty name.
std::string languageTagFromLocaleName(const std::string& name);
