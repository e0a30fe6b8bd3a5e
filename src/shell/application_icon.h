// The program's own icon, which window managers show for its windows.
//
// The 64×64 PNG (data/icons/brimlet-64.png) is built into the program
// (kApplicationIconPng, generated at configure time), so no file has to be
// found at run time.
#pragma once

#include <cstddef>

extern const unsigned char kApplicationIconPng[];
extern const size_t kApplicationIconPngSize;

// Makes the built-in icon the program's icon (platform/program_icon). Call it before the shared
// application exists. False, nothing changed, when the image cannot be decoded.
bool installApplicationIcon();
