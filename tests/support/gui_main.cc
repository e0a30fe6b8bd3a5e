// Test main for tests that use real GNUstep objects: a private X server, a
// private GNUstep home, the platform layer and the shared application.
#include <gtest/gtest.h>

#include "platform/platform_setup.h"
#include "platform/objc_msg.h"
#include "support/private_display.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!startPrivateDisplay()) return 1;
  id pool = msgs(cls("NSAutoreleasePool"), "new");
  installPlatformLayer();
  msgs(cls("NSApplication"), "sharedApplication");
  int result = RUN_ALL_TESTS();
  msgs<void>(pool, "drain");
  stopPrivateDisplay();
  return result;
}
