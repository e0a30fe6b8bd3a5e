/*
 * Runs the GNUstep additions, then the graphics layer, except on Apple's platform.
 */
#include "platform/platform_setup.h"

#include "platform/gnustep_additions.h"
#include "platform/layer_views.h"

void installPlatformLayer() {
#if !defined(__APPLE__)
  installGnustepAdditions();
  installGraphicsLayer();
#endif
}
