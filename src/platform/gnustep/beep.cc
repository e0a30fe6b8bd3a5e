#include "platform/gnustep/beep.h"

#if defined(__APPLE__)

extern "C" void NSBeep(void);

void platformBeep() { NSBeep(); }

#else

#include "platform/objc_msg.h"

// GNUstep's NSBeep is an inline function in its headers, not an exported
// symbol: it asks the current graphics context for -NSBeep, which rings the
// display server's bell. The same message is sent here.
void platformBeep() {
  static SEL currentContext = sel("currentContext");
  static SEL beep = sel("NSBeep");
  msg<void>(msg<id>(cls("NSGraphicsContext"), currentContext), beep);
}

#endif
