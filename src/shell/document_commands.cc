/*
 * Carries out the commands that replace, save or drop the whole document. Those that would lose
 * edits through New, Open, closing or quitting pass through one question first and go on only if
 * it returns true; Revert asks its own, as saving would defeat it. Opening ends either in a loaded
 * file or in the same reset that New uses. All of them work on the shared `editor` record, so the
 * order in which its parts are cleared and redrawn matters.
 */
#include "shell/document_commands.h"

#include <cstdio>
#include <cstring>

#include "display/caret.h"
#include "display/display_rows.h"
#include "display/render.h"
#include "files/journal.h"
#include "files/load_file.h"
#include "files/save_file.h"
#include "input/clipboard.h"
#include "input/input_method.h"
#include "platform/gnustep/beep.h"
#include "shell/alerts.h"
#include "shell/bridging.h"
#include "shell/editor_state.h"
#include "shell/interface_language.h"
#include "shell/recent_files.h"
#include "shell/title_status.h"
#include "text/gap_buffer.h"
#include "text/selection.h"
#include "text/undo.h"
#include "text/utf8.h"

namespace {

constexpr NSInteger kModalOk = 1;
// Set just around the modal alert, so code that runs while the alert is up can tell that the
// question is pending.
bool discardQuestionUp = false;

}  // namespace

bool discardQuestionIsUp() { return discardQuestionUp; }

bool confirmDiscardChanges() {
  if (!editor.modified) return true;
  discardQuestionUp = true;
  NSInteger answer =
      editor.turkish ? runAlert("Değişiklikler kaydedilsin mi?", "Kaydetmezseniz değişiklikler kaybolacak.",
                                "Kaydet", "Kaydetme", "Vazgeç")
                     : runAlert("Save changes?", "Your changes will be lost if you don't save them.", "Save",
                                "Don't Save", "Cancel");
  discardQuestionUp = false;
  // The user gave up the changes, so the journal that could bring them back goes too. `modified`
  // stays set here; the caller resets the document or clears the flag.
  if (answer == kAlertSecondButton) {
    removeJournal();
    return true;
  }
  // A save that fails or is cancelled counts as a refusal, which keeps the document open with its
  // changes.
  if (answer == kAlertFirstButton) return saveDocumentRemembered(false);
  return false;
}

bool saveDocumentRemembered(bool askForPath) {
  if (!saveDocument(askForPath)) return false;
  rememberRecentDocument();
  return true;
}

void resetDocument() {
  removeJournal();   // of the document this one replaces
  endComposition();  // so that the input method drops it too
  cancelPaste();     // its text was asked for the document that goes
  replaceAllText(nullptr, 0);
  clearUndoHistory();
  editor.hasPath = false;
  editor.modified = false;
  editor.encoding = Utf8;
  editor.longestLine = 0;
  editor.caret = 0;
  editor.anchor = 0;
  // Negative means no remembered column; 0 would be a real x position.
  editor.goalX = -1;
  editor.markedStart = 0;
  editor.markedLength = 0;
  editor.path[0] = '\0';
  // An empty stamp has `known` false, so the untitled document is not tied to the earlier file's
  // state on disk.
  editor.diskStamp = FileStamp{};
  // The display calls come last because they work from the text and fields set above.
  updateDocumentSize();
  invalidateAll();
  updateCaret();
  updateTitle();
  updateStatusBar();
}

void prepareSavePanel(id panel) {
  msgs<void>(panel, "setTitle:", makeString(editor.turkish ? "Kaydet" : "Save"));
  if (!editor.hasPath) {
    msgs<void>(panel, "setNameFieldStringValue:", makeString(editor.turkish ? "Adsız.txt" : "Untitled.txt"));
    return;
  }
  // The copy is cut at its last slash to give the folder, while `name` points into the untouched
  // editor.path. Both buffers hold kPathCapacity bytes, so the path fits.
  char folder[kPathCapacity];
  memcpy(folder, editor.path, strlen(editor.path) + 1);
  char* slash = strrchr(folder, '/');
  const char* name = strrchr(editor.path, '/');
  name = name ? name + 1 : editor.path;
  if (slash) {
    // For a file in the root the slash itself is kept: "/a.txt" gives "/", whereas "/home/a.txt"
    // gives "/home".
    slash[slash == folder ? 1 : 0] = '\0';
    msgs<void>(panel, "setDirectoryURL:", msgs(cls("NSURL"), "fileURLWithPath:", makeString(folder)));
  }
  msgs<void>(panel, "setNameFieldStringValue:", makeString(name));
}

void delegateDoNew(id, SEL, id) {
  if (confirmDiscardChanges()) resetDocument();
}

bool chooseFileToOpen(char* path) {
  id panel = msgs(cls("NSOpenPanel"), "openPanel");
  msgs<void>(panel, "setTitle:", makeString(editor.turkish ? "Aç" : "Open"));
  msgs<void>(panel, "setCanChooseDirectories:", static_cast<BOOL>(NO));
  msgs<void>(panel, "setAllowsMultipleSelection:", static_cast<BOOL>(NO));
  if (msgs<NSInteger>(panel, "runModal") != kModalOk) return false;
  id urls = msgs(panel, "URLs");
  // objectAtIndex: raises an exception on an empty array.
  if (msgs<NSUInteger>(urls, "count") == 0) return false;
  return copyPathString(msgs(msgs(urls, "objectAtIndex:", static_cast<NSUInteger>(0)), "path"), path,
                        kPathCapacity);
}

void openChosenFile(const char* path) {
  if (loadFile(path))
    rememberRecentDocument();
  else
    resetDocument();
}

void delegateDoOpen(id, SEL, id) {
  // Asked before the panel appears, so refusing leaves the document alone and no file is chosen in
  // vain.
  if (!confirmDiscardChanges()) return;
  char path[kPathCapacity];
  if (chooseFileToOpen(path)) openChosenFile(path);
}

void delegateDoSave(id, SEL, id) { saveDocumentRemembered(false); }

void delegateDoSaveAs(id, SEL, id) { saveDocumentRemembered(true); }

void delegateRevertDocumentToSaved(id, SEL, id) {
  if (!editor.hasPath) {
    platformBeep();
    return;
  }
  if (editor.modified) {
    const char* slash = strrchr(editor.path, '/');
    const char* name = slash ? slash + 1 : editor.path;
    // The 128 extra bytes hold the sentence around the name, which can be nearly as long as the
    // path.
    char message[kPathCapacity + 128];
    snprintf(message, sizeof message,
             pick("\u201c%s\u201d kaydedilmiş hâline döndürülsün mü?",
                  "Revert to the saved version of \u201c%s\u201d?"),
             name);
    NSInteger answer = runAlert(message,
                                pick("Son kayıttan sonraki değişiklikler kaybolacak.",
                                     "Your changes since the last save will be lost."),
                                pick("Geri Dön", "Revert"), pick("Vazgeç", "Cancel"), nullptr);
    // Anything but the first button leaves the document untouched. An unmodified document skips
    // the question and is simply read again.
    if (answer != kAlertFirstButton) return;
  }
  // The caret stays where it was, as far as the saved text reaches.
  uint64_t caret = editor.caret;
  // A copy, so the name handed to the loader stays intact even if loading rewrites editor.path.
  char path[kPathCapacity];
  memcpy(path, editor.path, sizeof path);
  // Read whole: the caret goes back where it was in the whole text.
  if (!loadWholeFile(path)) return;
  // With the caret at 10 and 6 bytes of saved text, it goes to 6. Inside the text it then steps
  // back to the start of a character: if a two-byte letter fills bytes 4 and 5, a caret at 5 moves
  // to 4.
  if (caret > textLength()) caret = textLength();
  while (caret > 0 && caret < textLength() && isContinuationByte(byteAt(caret))) caret--;
  setCaret(caret, false);
}

BOOL delegateWindowShouldClose(id, SEL, id) {
  if (!confirmDiscardChanges()) return NO;
  // Closing the only window quits, and the quit must not ask a second time.
  editor.modified = false;
  return YES;
}

NSUInteger delegateApplicationShouldTerminate(id, SEL, id) {
  // When closing the window led here, `modified` is already false and the answer is immediate; a
  // direct Quit with unsaved changes asks.
  return confirmDiscardChanges() ? kTerminateNow : kTerminateCancel;
}
