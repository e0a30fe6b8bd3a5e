/*
 * Runs the GNUstep installers in order: added methods first, then graphics.
 */
#include "platform/platform_setup.h"

#include "platform/gnustep/gnustep_additions.h"
#include "platform/gnustep/layer_views.h"

void installPlatformLayer() {
#if !defined(__APPLE__)
  installGnustepAdditions();
  installGraphicsLayer();
#endif
}
