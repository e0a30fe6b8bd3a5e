// Laid-out lines of display rows, cached by row in `editor.lineCache`.
#pragma once

#include <cstdint>

// Empties the cache slot of `row` (releasing its line); nothing past the slot count.
void dropCachedRow(uint64_t row);
// Empties every slot from `row` to the last one.
void dropCachedRowsFrom(uint64_t row);
