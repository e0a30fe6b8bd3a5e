#include "platform/gnustep/program_icon.h"

#include "platform/objc_msg.h"

namespace {

// Autoreleased; nil when the bytes are no image.
id imageFromPng(const void* png, size_t length) {
  id data = msgs(cls("NSData"), "dataWithBytes:length:", png, static_cast<NSUInteger>(length));
  id image = msgs(msgs(cls("NSImage"), "alloc"), "initWithData:", data);
  return image ? msgs(image, "autorelease") : nullptr;
}

}  // namespace

#if defined(__APPLE__)

bool installProgramIcon(const void* png, size_t length) {
  id image = imageFromPng(png, length);
  if (!image) return false;
  msgs<void>(msgs(cls("NSApplication"), "sharedApplication"), "setApplicationIconImage:", image);
  return true;
}

#else

// While the application object is being made, GNUstep's X back end creates
// its first window and asks for the application's icon, which, for a program
// without a bundle, is the image named "GNUstep"; it turns that image into the
// _NET_WM_ICON of every window once and for all. So the program's image takes
// that name before then (and is the application's icon too once it exists).
bool installProgramIcon(const void* png, size_t length) {
  id image = imageFromPng(png, length);
  if (!image) return false;
  id name = msgs(cls("NSString"), "stringWithUTF8String:", "GNUstep");
  if (id former = msgs(cls("NSImage"), "imageNamed:", name))
    msgs<BOOL>(former, "setName:", static_cast<id>(nullptr));
  msgs<BOOL>(image, "setName:", name);
  // The name keeps the image alive for the life of the process.
  msgs(image, "retain");
  return true;
}

#endif
