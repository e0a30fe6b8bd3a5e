// The command line belongs to the program. GNUstep would read it twice over:
// the leading arguments that do not begin with a dash as files to open when
// the application finishes launching (sending application:openFile: for a
// path the program has already opened, or showing a modal "No information"
// panel when nobody handles it), and every "-Key value" pair as a user
// default in the argument domain ("--relay FILE" would set the default
// "-relay"; a path "-NSOpen" followed by another would open that one).
//
// The program reads argv itself, before anything else, so here GNUstep's
// copy of the arguments is cut down to the program name, and the argument
// domain of the user defaults is emptied in case it was read already.
//
// GNUstep makes that copy (of argv and of the environment, kept from before
// main) when NSProcessInfo is first used, each string with
// +[NSString stringWithCString:encoding:] in the C string encoding, and one
// that does not decode (a file name or a variable that is not UTF-8, or not
// ASCII under LANG=C) gives nil, which ends the process with an exception.
// While it makes the first copy, such a string is taken as Latin-1, where
// every byte decodes; the copy is then replaced at once by the program name
// and the variables that do decode, so a bad variable is left out of it. The
// program's own argv and environ stay as they are: a path is bytes.
#include "platform/gnustep/gnustep_hooks.h"

#if !defined(__APPLE__)

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace {

constexpr NSUInteger kLatin1Encoding = 5;  // NSISOLatin1StringEncoding

char* programName = nullptr;
IMP originalStringWithCString = nullptr;

id stringWithCStringNeverNil(id self, SEL op, const char* bytes, NSUInteger encoding) {
  auto original = castFunction<id (*)(id, SEL, const char*, NSUInteger)>(originalStringWithCString);
  id string = original(self, op, bytes, encoding);
  if (string || !bytes) return string;
  return original(self, op, bytes, kLatin1Encoding);
}

// NSProcessInfo's first use, with undecodable strings taken as Latin-1.
id processInfoSurvivingBadBytes() {
  Method method = class_getClassMethod(objc_getClass("NSString"), sel("stringWithCString:encoding:"));
  if (method) originalStringWithCString = method_setImplementation(method, toImp(stringWithCStringNeverNil));
  id info = msgs(cls("NSProcessInfo"), "processInfo");
  if (method) method_setImplementation(method, originalStringWithCString);
  return info;
}

bool decodes(const char* bytes, NSUInteger encoding) {
  id string = msgs(msgs(cls("NSString"), "alloc"), "initWithBytes:length:encoding:", bytes,
                   static_cast<NSUInteger>(strlen(bytes)), encoding);
  if (!string) return false;
  msgs<void>(string, "release");
  return true;
}

}  // namespace

void installGnustepCommandLine() {
  id info = processInfoSurvivingBadBytes();
  id arguments = msgs(info, "arguments");
  id first = arguments && msgs<NSUInteger>(arguments, "count") > 0
                 ? msgs(arguments, "objectAtIndex:", static_cast<NSUInteger>(0))
                 : nil;
  const char* name = first ? msgs<const char*>(first, "fileSystemRepresentation") : nullptr;
  NSUInteger encoding = msgs<NSUInteger>(cls("NSString"), "defaultCStringEncoding");
  free(programName);
  programName = strdup(name && *name && decodes(name, encoding) ? name : "brimlet");
  // Kept for the life of the process: GNUstep copies the strings, but its
  // variables point at them until it does again.
  static std::vector<char*> variables;
  variables.clear();
  for (char** entry = environ; entry && *entry; ++entry)
    if (decodes(*entry, encoding)) variables.push_back(*entry);
  variables.push_back(nullptr);
  char* argv[2] = {programName, nullptr};
  msgs<void>(cls("NSProcessInfo"), "initializeWithArguments:count:environment:", argv, 1, variables.data());
  id defaults = msgs(cls("NSUserDefaults"), "standardUserDefaults");
  id argumentDomain = platformString("NSArgumentDomain");
  msgs<void>(defaults, "removeVolatileDomainForName:", argumentDomain);
  msgs<void>(defaults, "setVolatileDomain:forName:", msgs(cls("NSDictionary"), "dictionary"), argumentDomain);
}

#endif
