#include "input/clipboard.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "input/input_method.h"
#include "platform/system/available_memory.h"
#include "platform/x11/selection_owner.h"
#include "platform/x11/x_selection_reader.h"
#include "shell/editor_state.h"
#include "shell/load_input.h"
#include "shell/title_status.h"
#include "text/gap_buffer.h"
#include "text/selection.h"
#include "text/utf8.h"

namespace {

// A paste that takes longer than this shows its progress.
constexpr double kProgressDelaySeconds = 0.5;
constexpr double kProgressEverySeconds = 0.25;
// A paste's outcome stays this long in the status bar.
constexpr double kNoteSeconds = 6.0;

// The paste under way, whose text is still on its way from another program.
bool pastePending;
bool pasteIsPrimary;
// Set while a new paste cancels the one under way: that one ends without a word.
bool replacingPaste;
id timers;  // the object the progress and note timers are sent to

// Inserts pasted UTF-8 over the selection as a step of its own; false when there
// was nothing to insert (empty, or not UTF-8 text).
bool insertPasted(const uint8_t* bytes, uint64_t length, bool ownStep) {
  if (!bytes || length == 0 || !isValidUtf8(bytes, length)) return false;
  // Pasted text never joins the group of the typing before it.
  editor.undoCoalescing = false;
  insertAtCaret(bytes, length);
  if (ownStep) editor.undoCoalescing = false;
  return true;
}

const char* pick(const char* turkish, const char* english) { return editor.turkish ? turkish : english; }

void cancelTimer(const char* selector) {
  if (timers)
    msg<void>(cls("NSObject"), sel("cancelPreviousPerformRequestsWithTarget:selector:object:"), timers,
              sel(selector), static_cast<id>(nullptr));
}
void startTimer(const char* selector, double seconds) {
  cancelTimer(selector);
  msg<void>(timers, sel("performSelector:withObject:afterDelay:"), sel(selector), static_cast<id>(nullptr),
            seconds);
}

void showNote(const char* note) {
  cancelTimer("clearPasteNote:");
  setStatusNote(note);
  if (note && *note) startTimer("clearPasteNote:", kNoteSeconds);
}

// "Pasting… 12.3 MB (Esc cancels)" while the text comes.
void showProgress(id, SEL, id) {
  if (!pastePending) return;
  double megabytes = static_cast<double>(selectionReadReceived()) / 1e6;
  char note[128];
  snprintf(note, sizeof note,
           pick("Yapıştırılıyor… %.1f MB (durdurmak için Esc)", "Pasting… %.1f MB (Esc cancels)"), megabytes);
  cancelTimer("clearPasteNote:");
  setStatusNote(note);
  startTimer("showPasteProgress:", kProgressEverySeconds);
}

void clearNote(id, SEL, id) { setStatusNote(nullptr); }

// Why a paste inserted nothing, or null when there is nothing to say.
const char* reasonOf(SelectionRead result) {
  switch (result) {
    case SelectionRead::kCancelled:
      return pick("Yapıştırma durduruldu.", "Paste cancelled.");
    case SelectionRead::kNoAnswer:
      return pick("Yapıştırılamadı: metnin sahibi olan program yanıt vermiyor.",
                  "Nothing pasted: the program holding the text does not answer.");
    case SelectionRead::kStalled:
      return pick("Yapıştırılamadı: metnin sahibi olan program göndermeyi bıraktı.",
                  "Nothing pasted: the program holding the text stopped sending it.");
    case SelectionRead::kTooLarge:
      return pick("Yapıştırılamadı: metin boş bellekten büyük.",
                  "Nothing pasted: the text is larger than the free memory.");
    case SelectionRead::kFailed:
      return pick("Yapıştırılamadı: metin okunamadı.", "Nothing pasted: the text could not be read.");
    case SelectionRead::kText:
    case SelectionRead::kNoText:
      break;
  }
  return nullptr;
}

void pasteArrived(SelectionRead result, uint8_t* bytes, uint64_t length) {
  bool primary = pasteIsPrimary;
  pastePending = false;
  cancelTimer("showPasteProgress:");
  if (replacingPaste) {
    free(bytes);
    return;
  }
  if (result == SelectionRead::kText) {
    insertPasted(bytes, length, primary);
    showNote(nullptr);
  } else {
    showNote(reasonOf(result));
  }
  free(bytes);
  // Input queued behind this paste goes on now.
  queuedPasteEnded();
}

void makeTimers() {
  if (timers) return;
  Class klass = objc_getClass("BrimletPasteTimers");
  if (!klass) {
    klass = objc_allocateClassPair(objc_getClass("NSObject"), "BrimletPasteTimers", 0);
    class_addMethod(klass, sel("showPasteProgress:"), toImp(showProgress), "v@:@");
    class_addMethod(klass, sel("clearPasteNote:"), toImp(clearNote), "v@:@");
    objc_registerClassPair(klass);
  }
  timers = msg<id>(msg<id>(reinterpret_cast<id>(klass), sel("alloc")), sel("init"));
}

// The most a paste may bring: half the memory free when it starts, since the
// text is held once as it comes and once more in the document.
uint64_t pasteLimit() {
  uint64_t free = 0;
  return availableMemoryForData(&free) ? free / 2 : UINT64_MAX;
}

// Pastes the clipboard (or the primary selection) at the caret: our own text at
// once, another program's when it has come.
void startPaste(bool primary) {
  makeTimers();
  if (pastePending) {
    replacingPaste = true;
    cancelSelectionRead();
    replacingPaste = false;
  }
  showNote(nullptr);
  uint64_t length = 0;
  if (uint8_t* own = copyOwnSelectionText(!primary, &length)) {
    insertPasted(own, length, primary);
    free(own);
    return;
  }
  pasteIsPrimary = primary;
  pastePending = true;
  if (!startSelectionRead(primary ? "PRIMARY" : "CLIPBOARD", pasteLimit(), pasteArrived)) {
    pastePending = false;
    showNote(reasonOf(SelectionRead::kFailed));
    return;
  }
  if (pastePending) startTimer("showPasteProgress:", kProgressDelaySeconds);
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

void viewCopy(id, SEL, id) {
  uint64_t length = 0;
  uint8_t* block = copySelectedBytes(&length);
  if (block) offerClipboardText(block, length);  // takes the block over
}

void viewCut(id self, SEL cmd, id sender) {
  endComposition();
  if (editor.caret == editor.anchor) return;
  viewCopy(self, cmd, sender);
  deleteSelection();
}

void viewPaste(id, SEL, id) {
  endComposition();
  startPaste(false);
}

void pastePrimaryAt(uint64_t offset) {
  // Our own selection is taken before the caret moves: moving it empties the
  // selection, which may be the very text being pasted.
  uint64_t length = 0;
  uint8_t* own = holdsPrimarySelection() ? copySelectedBytes(&length) : nullptr;
  setCaret(offset, false);
  if (own) {
    insertPasted(own, length, true);
    free(own);
    return;
  }
  startPaste(true);
}

bool pasteInProgress() { return pastePending; }

bool cancelPaste() {
  if (!pastePending) return false;
  cancelSelectionRead();
  return true;
}

void updatePrimarySelection() {
  if (!editor.documentView) return;
  bool selected = editor.caret != editor.anchor;
  if (selected && !holdsPrimarySelection())
    offerPrimarySelection(copySelectedBytes);
  else if (!selected && holdsPrimarySelection())
    withdrawPrimarySelection();
}
