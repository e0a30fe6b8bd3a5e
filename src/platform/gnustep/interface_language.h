// The user's preferred languages as the environment names them, the way
// gettext reads it: LANGUAGE (a colon-separated list), then LC_ALL, then
// LC_MESSAGES, then LANG, the first that is set and not empty. LANGUAGE is
// passed over when the locale those variables name is "C" or "POSIX" (as
// gettext does); when none of them is set it still counts. Whether the
// named locale is installed plays no part: a Turkish environment gives "tr"
// first even on a system without the Turkish locale.
//
// Each entry becomes a language tag: "tr_TR.UTF-8" and "tr_TR@euro" give
// "tr-TR", "C" and "POSIX" give "en". English ends every list as the last
// fallback. On GNUstep, +[NSLocale preferredLanguages] answers with this
// list (installGnustepLanguageAdditions).
#pragma once

#include <string>
#include <vector>

// Looks a variable up; returns null when it is not set. `getenv` by default.
using EnvironmentLookup = const char* (*)(const char* name);

// The preferred language tags, most preferred first, never empty.
std::vector<std::string> preferredLanguagesFromEnvironment(EnvironmentLookup lookup);
// One locale or language name as a language tag; "" for an empty name.
std::string languageTagFromLocaleName(const std::string& name);
