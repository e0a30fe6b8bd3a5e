// Makes the platform offer everything the program calls. On macOS nothing is
// missing and this does nothing; on GNUstep it adds the methods GNUstep lacks
// to its classes and registers the program's own platform defaults. Call it
// once, first thing, before any other platform message.
#pragma once

void installPlatformLayer();
