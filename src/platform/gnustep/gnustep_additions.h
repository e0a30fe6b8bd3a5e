// src/platform/gnustep: mends and additions to GNUstep's own classes (AppKit
// and Foundation methods it lacks or gets wrong, its defaults, panels, menus,
// scrollers and layer-backed views), each installed at start-up.
//
// Methods GNUstep lacks, added to its classes at start-up, each written from
// what the program's callers expect of it, and the program's own platform
// defaults (menus in the window, Ctrl as the Command key, key bindings).
// The groups live in src/platform/gnustep/gnustep_*.cc; gnustep_hooks.h lists them.
#pragma once

#if !defined(__APPLE__)
// Installs every addition and registers the defaults. Call once, before any
// other platform message; later calls do nothing.
void installGnustepAdditions();
#endif
