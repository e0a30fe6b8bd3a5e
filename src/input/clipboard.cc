#include "input/clipboard.h"

#include <cstdlib>

#include "input/input_method.h"
#include "platform/x11/primary_selection.h"
#include "shell/bridging.h"
#include "shell/editor_state.h"
#include "text/gap_buffer.h"
#include "text/selection.h"
#include "text/utf8.h"

namespace {

constexpr const char* kTextType = "public.utf8-plain-text";

id generalPasteboard() { return msg<id>(cls("NSPasteboard"), sel("generalPasteboard")); }

// Inserts the UTF-8 bytes of `data` over the selection; false when there were
// none to insert (nil, empty, or not UTF-8 text). The bytes go into the text
// as they are: no platform string, no copy of them in between.
bool insertData(id data) {
  if (!data) return false;
  const auto* bytes = msg<const uint8_t*>(data, sel("bytes"));
  uint64_t length = msg<NSUInteger>(data, sel("length"));
  if (length == 0 || !isValidUtf8(bytes, length)) return false;
  // Pasted text never joins the group of the typing before it.
  editor.undoCoalescing = false;
  insertAtCaret(bytes, length);
  return true;
}

}  // namespace

uint8_t* copySelectedBytes(uint64_t* length) {
  *length = 0;
  if (editor.caret == editor.anchor) return nullptr;
  uint64_t start = editor.caret < editor.anchor ? editor.caret : editor.anchor;
  uint64_t count = editor.caret < editor.anchor ? editor.anchor - editor.caret : editor.caret - editor.anchor;
  // Plain malloc: a selection too large to copy ends the command, not the process.
  auto* block = static_cast<uint8_t*>(malloc(count));
  if (!block) return nullptr;
  copyOut(start, count, block);
  *length = count;
  return block;
}

id selectedTextString() {
  uint64_t length = 0;
  uint8_t* block = copySelectedBytes(&length);
  if (!block) return nil;
  id string = makeStringFromBytes(block, length);
  free(block);
  return string;
}

void viewCopy(id, SEL, id) {
  id string = selectedTextString();
  if (!string) return;
  id pasteboard = generalPasteboard();
  msg<NSInteger>(pasteboard, sel("clearContents"));
  msg<BOOL>(pasteboard, sel("setString:forType:"), string, makeString(kTextType));
}

void viewCut(id self, SEL cmd, id sender) {
  endComposition();
  if (editor.caret == editor.anchor) return;
  viewCopy(self, cmd, sender);
  deleteSelection();
}

void viewPaste(id, SEL, id) {
  endComposition();
  insertData(msg<id>(generalPasteboard(), sel("dataForType:"), makeString(kTextType)));
}

void pastePrimaryAt(uint64_t offset) {
  // Read before the caret moves: moving it empties the selection, which may
  // be the very text being pasted. Our own offer is read here directly, not
  // through the pasteboard server and back.
  id data = nil;
  if (holdsPrimarySelection()) {
    uint64_t length = 0;
    uint8_t* block = copySelectedBytes(&length);
    if (block) {
      data = msg<id>(cls("NSData"), sel("dataWithBytesNoCopy:length:freeWhenDone:"),
                     static_cast<void*>(block), static_cast<NSUInteger>(length), static_cast<BOOL>(YES));
      if (!data) free(block);
    }
  } else {
    data = readPrimarySelection();
  }
  setCaret(offset, false);
  if (insertData(data)) editor.undoCoalescing = false;  // an undo step of its own
}

void updatePrimarySelection() {
  if (!editor.documentView) return;
  bool selected = editor.caret != editor.anchor;
  if (selected && !holdsPrimarySelection())
    offerPrimarySelection(copySelectedBytes);
  else if (!selected && holdsPrimarySelection())
    withdrawPrimarySelection();
}
