#include "shell/idle_gap.h"

#include "files/background_load.h"
#include "shell/editor_state.h"
#include "text/gap_buffer.h"

namespace {

// Closer than this an edit moves the gaps itself at little cost.
constexpr uint64_t kNearBytes = 1 << 20;
constexpr uint64_t kNearLines = 64 << 10;

uint64_t selectionStart() { return editor.caret < editor.anchor ? editor.caret : editor.anchor; }

void scheduleSlice() {
  editor.gapSliceScheduled = true;
  msg<void>(editor.documentView, sel("performSelector:withObject:afterDelay:"), sel("moveGapSlice:"),
            static_cast<id>(nullptr), 0.0);
}

}  // namespace

void scheduleIdleGapMove() {
  // A load writes the rest of the file into the gap after the text.
  if (!editor.documentView || editor.gapSliceScheduled || loadRunning()) return;
  if (gapsFarFrom(selectionStart(), kNearBytes, kNearLines)) scheduleSlice();
}

void viewMoveGapSlice(id, SEL, id) {
  editor.gapSliceScheduled = false;
  if (!editor.storage || !editor.documentView || loadRunning()) return;
  widenGapAtEnd(idleGapWidth(textLength()));
  if (!moveGapsToward(selectionStart(), kIdleGapSliceBytes, kIdleGapSliceLines)) scheduleSlice();
}
