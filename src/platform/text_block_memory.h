// Memory for the text store's one large block, got the way the platform
// fills it fastest. A loaded file is written once into a fresh block, and on
// Linux faulting it in 4 KB pages costs about as much as the read itself, so
// large blocks are aligned to and marked for 2 MB pages there; elsewhere this
// is plain malloc.
#pragma once

#include <cstddef>

// A block of max(size, 1) bytes that free() and realloc() accept; null with
// errno ENOMEM when there is no memory. The caller owns it.
void* allocTextBlock(size_t size);
