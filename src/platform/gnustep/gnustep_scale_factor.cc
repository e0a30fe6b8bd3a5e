// The scale of a high-resolution screen. GNUstep scales a window's user
// space by the GSScaleFactor default; where the user has not set it, the
// X resources' Xft.dpi (the setting desktops write for every program) gives
// it: Xft.dpi / 96, registered as GSScaleFactor so that the user's own
// setting still wins. GNUstep's -[NSWindow backingScaleFactor] and
// -[NSScreen backingScaleFactor] always answer 1, so a bitmap made for the
// backing store was drawn at half resolution and blown up; they answer the
// window's and the screen's userSpaceScaleFactor, the pixels per point
// GNUstep actually draws with.
#include "platform/gnustep/gnustep_scale_factor.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

#include "platform/gnustep/gnustep_hooks.h"

#if !defined(__APPLE__)

namespace {

CGFloat windowBackingScale(id self, SEL) { return msgs<CGFloat>(self, "userSpaceScaleFactor"); }

typedef struct _XDisplay Display;

// The X resource string of $DISPLAY (RESOURCE_MANAGER), as a heap copy the caller
// frees; null when there is none or the display cannot be opened.
char* copyResourceString() {
  void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return nullptr;
  auto open = reinterpret_cast<Display* (*)(const char*)>(dlsym(lib, "XOpenDisplay"));
  auto close = reinterpret_cast<int (*)(Display*)>(dlsym(lib, "XCloseDisplay"));
  auto resources = reinterpret_cast<char* (*)(Display*)>(dlsym(lib, "XResourceManagerString"));
  char* copy = nullptr;
  if (open && close && resources) {
    if (Display* display = open(nullptr)) {
      if (const char* text = resources(display)) copy = strdup(text);
      close(display);
    }
  }
  dlclose(lib);
  return copy;
}

}  // namespace

double scaleFactorFromResources(const char* resources) {
  if (!resources) return 0;
  const char* key = "Xft.dpi:";
  for (const char* line = resources; *line;) {
    const char* end = strchr(line, '\n');
    if (!end) end = line + strlen(line);
    if (strncmp(line, key, strlen(key)) == 0) {
      char* after = nullptr;
      double dpi = strtod(line + strlen(key), &after);
      while (after && after < end && (*after == ' ' || *after == '\t')) ++after;
      if (after != line + strlen(key) && after == end && dpi >= 48 && dpi <= 960) return dpi / 96;
      return 0;
    }
    line = *end ? end + 1 : end;
  }
  return 0;
}

void installGnustepScaleFactorAdditions() {
  replaceInstanceMethod("NSWindow", "backingScaleFactor", toImp(windowBackingScale), "d@:");
  replaceInstanceMethod("NSScreen", "backingScaleFactor", toImp(windowBackingScale), "d@:");
  char* resources = copyResourceString();
  double scale = scaleFactorFromResources(resources);
  free(resources);
  if (scale <= 0) return;
  id values = msgs(cls("NSMutableDictionary"), "dictionary");
  msgs<void>(values, "setObject:forKey:", msgs(cls("NSNumber"), "numberWithDouble:", scale),
             platformString("GSScaleFactor"));
  msgs<void>(msgs(cls("NSUserDefaults"), "standardUserDefaults"), "registerDefaults:", values);
}

#endif
