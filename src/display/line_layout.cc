#include "display/line_layout.h"

#include "platform/core_foundation.h"
#include "shell/editor_state.h"

void dropCachedRow(uint64_t row) {
  if (row >= editor.lineCache.count) return;
  CTLineRef& slot = editor.lineCache.entries[row];
  if (slot) {
    CFRelease(slot);
    slot = nullptr;
  }
}

void dropCachedRowsFrom(uint64_t row) {
  for (uint64_t r = row; r < editor.lineCache.count; ++r) dropCachedRow(r);
}
