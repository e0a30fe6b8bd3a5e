/*
 * Turns the locale variables into an ordered list of language tags and makes NSLocale answer with
 * it. The locale of messages decides whether LANGUAGE or the locale itself supplies the names, and
 * each name passes through one conversion and one duplicate check. No state is kept between calls,
 * and a null lookup means the process environment.
 */
#include "platform/gnustep/interface_language.h"

#include <cstdlib>
#include <cstring>

#if !defined(__APPLE__)
#include "platform/gnustep/gnustep_hooks.h"
#endif

namespace {

bool isPlainLocale(const std::string& name) {
  return name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0 || name.rfind("C@", 0) == 0;
}

const char* nonEmpty(EnvironmentLookup lookup, const char* name) {
  const char* value = lookup(name);
  return value && *value ? value : nullptr;
}

}  // namespace

std::string languageTagFromLocaleName(const std::string& name) {
  if (name.empty()) return "";
  if (isPlainLocale(name)) return "en";
  // Cuts at whichever of the two comes first; without either, find_first_of gives npos and substr
  // keeps the whole name.
  std::string tag = name.substr(0, name.find_first_of(".@"));
  for (char& c : tag)
    if (c == '_') c = '-';
  return tag;
}

std::vector<std::string> preferredLanguagesFromEnvironment(EnvironmentLookup lookup) {
  if (!lookup) lookup = [](const char* name) -> const char* { return getenv(name); };
  const char* locale = nonEmpty(lookup, "LC_ALL");
  if (!locale) locale = nonEmpty(lookup, "LC_MESSAGES");
  if (!locale) locale = nonEmpty(lookup, "LANG");
  std::vector<std::string> tags;
  auto add = [&tags](const std::string& name) {
    std::string tag = languageTagFromLocaleName(name);
    if (tag.empty()) return;
    for (const std::string& t : tags)
      if (t == tag) return;
    tags.push_back(tag);
  };
  // gettext passes LANGUAGE over only for the locale "C" itself (and
  // "POSIX", its other name), the one whose output POSIX fixes.
  const char* language = nonEmpty(lookup, "LANGUAGE");
  bool cLocale = !locale || strcmp(locale, "C") == 0 || strcmp(locale, "POSIX") == 0;
  if (language && !cLocale) {
    std::string list = language;
    size_t start = 0;
    // The bound is inclusive so that an empty last entry still ends the loop: "de::fr" yields
    // "de", "" and "fr", and add drops the empty one.
    while (start <= list.size()) {
      size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      add(list.substr(start, end - start));
      start = end + 1;
    }
  } else if (locale) {
    add(locale);
  }
  // Adds nothing if "en" is already listed, so "en:de" stays en, de, while "en_US.UTF-8" gives
  // en-US, en.
  add("en");
  return tags;
}

#if !defined(__APPLE__)

namespace {

// +[NSLocale preferredLanguages]: the list above as an autoreleased array of
// strings. Read from the environment at every call, so it follows it.
id localePreferredLanguages(id, SEL) {
  id array = msgs(cls("NSMutableArray"), "array");
  for (const std::string& tag : preferredLanguagesFromEnvironment(nullptr))
    msgs<void>(array, "addObject:", platformString(tag.c_str()));
  return array;
}

}  // namespace

void installGnustepLanguageAdditions() {
  Class locale = objc_getClass("NSLocale");
  if (!locale) return;
  // Class methods live in the metaclass, hence object_getClass on the class itself.
  class_replaceMethod(object_getClass(reinterpret_cast<id>(locale)), sel("preferredLanguages"),
                      toImp(localePreferredLanguages), "@@:");
}

#endif
