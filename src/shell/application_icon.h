// The program's own icon, which window managers show for its windows.
//
// The 64×64 PNG (data/icons/brimlet-64.png) is built into the program
// (kApplicationIconPng, generated at configure time), so no file has to be
// found at run time.
#pragma once

#include <cstddef>

extern const unsigned char kApplicationIconPng[];
extern const size_t kApplicationIconPngSize;

// Makes the built-in icon the application's icon image. Call it right after the shared application
// exists and before any window is made: the platform gives each new window the icon it finds then.
// False, nothing changed, when the image cannot be decoded.
bool installApplicationIcon();
