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
#include "platform/gnustep/gnustep_hooks.h"

#if !defined(__APPLE__)

#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

char* programName = nullptr;

}  // namespace

void installGnustepCommandLine() {
  id info = msgs(cls("NSProcessInfo"), "processInfo");
  id arguments = msgs(info, "arguments");
  if (arguments && msgs<NSUInteger>(arguments, "count") > 1) {
    id first = msgs(arguments, "objectAtIndex:", static_cast<NSUInteger>(0));
    const char* name = first ? msgs<const char*>(first, "fileSystemRepresentation") : nullptr;
    programName = strdup(name && *name ? name : "brimlet");
    char* argv[2] = {programName, nullptr};
    msgs<void>(cls("NSProcessInfo"), "initializeWithArguments:count:environment:", argv, 1, environ);
  }
  id defaults = msgs(cls("NSUserDefaults"), "standardUserDefaults");
  id argumentDomain = platformString("NSArgumentDomain");
  msgs<void>(defaults, "removeVolatileDomainForName:", argumentDomain);
  msgs<void>(defaults, "setVolatileDomain:forName:", msgs(cls("NSDictionary"), "dictionary"), argumentDomain);
}

#endif
