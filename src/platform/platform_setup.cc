#include "platform/platform_setup.h"

#include "platform/gnustep_additions.h"

void installPlatformLayer() {
#if !defined(__APPLE__)
  installGnustepAdditions();
#endif
}
