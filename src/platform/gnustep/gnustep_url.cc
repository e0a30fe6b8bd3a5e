// NSURL bookmarks and security scope, and NSFileManager's temporary
// directory, which GNUstep 0.29 lacks.
//
// Bookmarks: Linux has no sandbox, so a bookmark is the self-describing path
// record of gnustep_bookmark.h; creating one needs a file URL with an
// absolute path, resolving one gives the file URL of that path again (never
// stale), and data in any other form is refused with an NSError of the Cocoa
// domain. Accessing a security-scoped resource always succeeds: every process
// of the user may open what the user may open.
//
// The temporary directory must never be one that other users share (the
// program writes relay files there). It is GNUstep's per-user directory
// (NSTemporaryDirectory(), /tmp/GNUstepSecure<uid>) or, failing that,
// $XDG_RUNTIME_DIR, each used only when it is a real directory (not a
// symbolic link) owned by this user with no access for group or others.
#include "platform/gnustep/gnustep_hooks.h"

#if !defined(__APPLE__)

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/gnustep/gnustep_bookmark.h"

namespace {

constexpr NSInteger kFileReadCorruptFileError = 259;
constexpr NSInteger kFileReadInvalidFileNameError = 258;
constexpr NSInteger kFileReadUnsupportedSchemeError = 262;

void setError(id* error, NSInteger code, const char* description) {
  if (!error) return;
  id info = msgs(cls("NSDictionary"), "dictionaryWithObject:forKey:", platformString(description),
                 platformString("NSLocalizedDescription"));
  *error = msgs(cls("NSError"), "errorWithDomain:code:userInfo:", platformString("NSCocoaErrorDomain"), code,
                info);
}

// -[NSURL bookmarkDataWithOptions:includingResourceValuesForKeys:relativeToURL:error:]
id urlBookmarkData(id self, SEL, NSUInteger /*options*/, id /*keys*/, id /*relativeTo*/, id* error) {
  if (!msgs<BOOL>(self, "isFileURL")) {
    setError(error, kFileReadUnsupportedSchemeError, "Only file URLs can be bookmarked.");
    return nil;
  }
  id path = msgs(self, "path");
  const char* utf8 = path ? msgs<const char*>(path, "UTF8String") : nullptr;
  std::string record;
  if (!utf8 || !encodeBookmark(utf8, strlen(utf8), &record)) {
    setError(error, kFileReadInvalidFileNameError, "The file's path cannot be bookmarked.");
    return nil;
  }
  return msgs(cls("NSData"), "dataWithBytes:length:", static_cast<const void*>(record.data()),
              static_cast<NSUInteger>(record.size()));
}

// +[NSURL URLByResolvingBookmarkData:options:relativeToURL:bookmarkDataIsStale:error:]
id urlResolveBookmark(id, SEL, id data, NSUInteger /*options*/, id /*relativeTo*/, BOOL* isStale, id* error) {
  if (isStale) *isStale = NO;
  std::string path;
  const uint8_t* bytes = data ? static_cast<const uint8_t*>(msgs<const void*>(data, "bytes")) : nullptr;
  NSUInteger size = data ? msgs<NSUInteger>(data, "length") : 0;
  if (!decodeBookmark(bytes, size, &path)) {
    setError(error, kFileReadCorruptFileError, "The bookmark data is not valid.");
    return nil;
  }
  id string = platformString(path.c_str());
  if (!string) {
    setError(error, kFileReadCorruptFileError, "The bookmark data is not valid.");
    return nil;
  }
  return msgs(cls("NSURL"), "fileURLWithPath:", string);
}

BOOL urlStartAccessing(id, SEL) { return YES; }
void urlStopAccessing(id, SEL) {}

bool isPrivateDirectory(const char* path) {
  if (!path || path[0] != '/') return false;
  struct stat st;
  if (lstat(path, &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// -[NSFileManager temporaryDirectory]: the private directory described
// above as a directory URL, or nil when there is none.
id fileManagerTemporaryDirectory(id, SEL) {
  using TemporaryDirectoryFn = id (*)();
  auto gnustepTemporaryDirectory =
      reinterpret_cast<TemporaryDirectoryFn>(dlsym(RTLD_DEFAULT, "NSTemporaryDirectory"));
  const char* candidates[2] = {nullptr, getenv("XDG_RUNTIME_DIR")};
  id gnustepPath = gnustepTemporaryDirectory ? gnustepTemporaryDirectory() : nil;
  if (gnustepPath) candidates[0] = msgs<const char*>(gnustepPath, "fileSystemRepresentation");
  for (const char* candidate : candidates) {
    if (!isPrivateDirectory(candidate)) continue;
    id path = msgs(msgs(cls("NSFileManager"), "defaultManager"),
                   "stringWithFileSystemRepresentation:length:", candidate,
                   static_cast<NSUInteger>(strlen(candidate)));
    return msgs(cls("NSURL"), "fileURLWithPath:isDirectory:", path, static_cast<BOOL>(YES));
  }
  return nil;
}

}  // namespace

void installGnustepUrlAdditions() {
  addInstanceMethodIfMissing("NSURL",
                             "bookmarkDataWithOptions:includingResourceValuesForKeys:relativeToURL:error:",
                             toImp(urlBookmarkData), "@@:Q@@^@");
  addClassMethodIfMissing("NSURL",
                          "URLByResolvingBookmarkData:options:relativeToURL:bookmarkDataIsStale:error:",
                          toImp(urlResolveBookmark), "@@:@Q@^c^@");
  addInstanceMethodIfMissing("NSURL", "startAccessingSecurityScopedResource", toImp(urlStartAccessing),
                             "c@:");
  addInstanceMethodIfMissing("NSURL", "stopAccessingSecurityScopedResource", toImp(urlStopAccessing), "v@:");
  addInstanceMethodIfMissing("NSFileManager", "temporaryDirectory", toImp(fileManagerTemporaryDirectory),
                             "@@:");
}

#endif
