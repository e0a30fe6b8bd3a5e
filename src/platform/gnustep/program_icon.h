// The program's icon as the platform shows it: the application's icon image,
// which the window manager gets for every window of the program.
#pragma once

#include <cstddef>

// Makes the image decoded from `length` bytes of PNG (the caller keeps them) the program's icon.
// Call it before the shared application exists: GNUstep reads the icon for its windows once, while
// the application object is being made. False, nothing changed, when the bytes do not decode.
bool installProgramIcon(const void* png, size_t length);
