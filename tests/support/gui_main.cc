// Test main for tests that use real GNUstep objects: a private X server, a
// private GNUstep home, the platform layer and the shared application.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/objc_msg.h"
#include "platform/platform_setup.h"
#include "support/private_display.h"
#include "support/spawned_run.h"

int main(int argc, char** argv) {
  // Started by the code under test as a new process of the program.
  if (const char* reports = getenv(kSpawnReportVariable)) return recordSpawnedRun(reports, argc, argv);
  testing::InitGoogleTest(&argc, argv);
  if (!startPrivateDisplay()) return 1;
  giveGnustepThisEnvironment(argc, argv);
  id pool = msgs(cls("NSAutoreleasePool"), "new");
  installPlatformLayer();
  msgs(cls("NSApplication"), "sharedApplication");
  int result = RUN_ALL_TESTS();
  msgs<void>(pool, "drain");
  // The private display ends at exit (private_display.h).
  return result;
}
