/*
 * Moves the gaps to the selection's start in slices: one that falls short schedules the next
 * through a zero-delay perform, and gapSliceScheduled keeps a second request from being queued
 * meanwhile.
 */
#include "shell/idle_gap.h"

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
  if (!editor.documentView || editor.gapSliceScheduled) return;
  if (gapsFarFrom(selectionStart(), kNearBytes, kNearLines)) scheduleSlice();
}

void viewMoveGapSlice(id, SEL, id) {
  // Cleared before the early return, since a flag left set would block all later scheduling.
  editor.gapSliceScheduled = false;
  if (!editor.storage || !editor.documentView) return;
  widenGapAtEnd(idleGapWidth(textLength()));
  if (!moveGapsToward(selectionStart(), kIdleGapSliceBytes, kIdleGapSliceLines)) scheduleSlice();
}
