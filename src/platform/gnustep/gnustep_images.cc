// Image lookups by name. GNUstep's ImageMagick image rep registers some two
// hundred file types, and every -[NSImage imageNamed:] tries each of them in
// each library folder: about 44 ms per name, paid at start-up by the menu
// items' state images. The program shows no image files, and GNUstep's own
// interface images are TIFF and PNG, which its bitmap rep reads; so that rep
// is taken out and a lookup costs a few milliseconds.
#include "platform/gnustep/gnustep_hooks.h"

#if !defined(__APPLE__)

void installGnustepImageAdditions() {
  id imageMagickRep = cls("GSImageMagickImageRep");
  if (imageMagickRep) msgs<void>(cls("NSImageRep"), "unregisterImageRepClass:", imageMagickRep);
}

#endif
