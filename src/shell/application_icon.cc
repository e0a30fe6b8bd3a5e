#include "shell/application_icon.h"

#include "platform/objc_msg.h"

bool installApplicationIcon() {
  id data = msgs(cls("NSData"), "dataWithBytes:length:", static_cast<const void*>(kApplicationIconPng),
                 static_cast<NSUInteger>(kApplicationIconPngSize));
  id image = msgs(msgs(cls("NSImage"), "alloc"), "initWithData:", data);
  if (!image) return false;
  msgs<void>(msgs(cls("NSApplication"), "sharedApplication"), "setApplicationIconImage:", image);
  msgs<void>(image, "release");
  return true;
}
