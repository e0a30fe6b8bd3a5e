#include "shell/journal_offer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "display/caret.h"
#include "display/display_rows.h"
#include "display/render.h"
#include "files/journal_recovery.h"
#include "files/load_file.h"
#include "shell/alerts.h"
#include "shell/delegate_class.h"
#include "shell/document_commands.h"
#include "shell/editor_state.h"
#include "shell/interface_language.h"
#include "shell/title_status.h"
#include "text/gap_buffer.h"
#include "text/undo.h"

namespace {

bool offering = false;

std::string format(const char* form, const char* name) {
  char text[kPathCapacity + 512];
  snprintf(text, sizeof text, form, name);
  return text;
}

std::string shownName(const JournalHeader& header) {
  if (header.pathLength == 0) return pick("Adsız", "Untitled");
  const char* slash = strrchr(header.path, '/');
  return slash ? slash + 1 : header.path;
}

void reportProblems(const JournalScan& scan) {
  if (scan.damaged > 0)
    showError(pick("Bir kurtarma günlüğü bozuk olduğu için silindi.",
                   "A recovery journal was damaged and was removed."),
              nullptr);
  if (scan.refused > 0) {
    char detail[256];
    snprintf(detail, sizeof detail, "%s: %s", scan.refusedName, strerror(scan.refusedError));
    showError(pick("Brimlet'in durum klasöründeki bir dosya Brimlet'in değil; dokunulmadı.",
                   "A file in Brimlet's state folder is not Brimlet's own and was left alone."),
              detail);
  }
}

// Puts the journal's base into the document at a start with no file: its file when it
// can be loaded, else the empty text (with the journal's path). True when the document
// now holds the base file itself.
bool loadBaseAtStart(const JournalHeader& header) {
  struct stat status;
  if (header.pathLength > 0 && stat(header.path, &status) == 0 && S_ISREG(status.st_mode) &&
      loadWholeFile(header.path))
    return true;
  resetDocument();
  if (header.pathLength > 0) {
    memcpy(editor.path, header.path, header.pathLength + 1);
    editor.hasPath = true;
  }
  return false;
}

void refreshRecoveredDocument() {
  clearUndoHistory();
  editor.caret = 0;
  editor.anchor = 0;
  editor.goalX = -1;
  editor.markedStart = 0;
  editor.markedLength = 0;
  editor.modified = true;
  recomputeLongestLine();
  updateDocumentSize();
  invalidateAll();
  updateCaret();
  updateTitle();
  updateStatusBar();
}

// Offers one journal; true when it was recovered into the document.
bool offerOne(JournalScan* scan, FoundJournal* journal, bool atStart) {
  const JournalHeader& header = journal->header;
  std::string name = shownName(header);
  bool baseLoaded = atStart ? loadBaseAtStart(header) : true;
  JournalBaseState base = checkJournalBase(header);
  // The records count from the base only when the document holds it; otherwise from a snapshot.
  bool trusted = base == JournalBaseState::Same && (baseLoaded || header.base == kJournalBaseEmpty);
  JournalReplay dry = dryRunJournal(*journal, !trusted, textLength());
  if (dry.records == 0) {
    if (!trusted || dry.damagedTail)
      showError(
          format(pick("%s dosyasındaki kaydedilmemiş değişiklikler kurtarılamıyor.",
                      "The unsaved changes to %s cannot be recovered."),
                 name.c_str())
              .c_str(),
          base == JournalBaseState::Changed
              ? pick("Dosya o zamandan beri diskte değişti; kurtarma günlüğünde yalnızca ona yapılan "
                     "değişiklikler var.",
                     "The file was changed on disk since, and the recovery journal holds only the changes "
                     "made to it.")
              : pick("Kurtarma günlüğü bozuk.", "The recovery journal is damaged."));
    // A journal of no change at all has nothing to offer.
    releaseFoundJournal(scan, journal, true);
    if (atStart) resetDocument();
    return false;
  }

  std::string informative;
  if (base == JournalBaseState::Changed)
    informative =
        format(pick("%s o zamandan beri diskte değişti. Kurtar, metni Brimlet'teki son hâliyle geri "
                    "getirir; dosya siz kaydedene dek olduğu gibi kalır.",
                    "%s was changed on disk since. Recover gives back the text as Brimlet last had "
                    "it; the file stays as it is until you save."),
               name.c_str());
  if (dry.damagedTail) {
    if (!informative.empty()) informative += " ";
    informative += pick("Kurtarma günlüğünün sonu bozuk; ondan önceki değişiklikler kurtarılır.",
                        "The end of the recovery journal is damaged; the changes before it are recovered.");
  }
  std::string message = format(pick("Brimlet düzgün kapatılmadı. %s dosyasındaki kaydedilmemiş değişiklikler "
                                    "kurtarılsın mı?",
                                    "Brimlet was not closed properly. Recover the unsaved changes to %s?"),
                               name.c_str());
  NSInteger answer = runAlert(message.c_str(), informative.empty() ? nullptr : informative.c_str(),
                              pick("Kurtar", "Recover"), pick("At", "Discard"), nullptr);
  if (answer != kAlertFirstButton) {
    releaseFoundJournal(scan, journal, true);
    if (atStart) resetDocument();
    return false;
  }

  JournalReplay done = applyJournal(*journal, !trusted);
  editor.encoding = header.encoding;
  if (header.base == kJournalBaseFile && base != JournalBaseState::Same) {
    // A save then asks before it overwrites what was changed on disk.
    const JournalIdentity& id = header.identity;
    FileStamp stamp = {};
    stamp.known = true;
    stamp.device = id.device;
    stamp.inode = id.inode;
    stamp.mtimeSeconds = id.mtimeSeconds;
    stamp.mtimeNanoseconds = id.mtimeNanoseconds;
    stamp.ctimeSeconds = id.ctimeSeconds;
    stamp.ctimeNanoseconds = id.ctimeNanoseconds;
    stamp.size = id.size;
    editor.diskStamp = stamp;
  }
  refreshRecoveredDocument();
  if (!adoptFoundJournal(scan, journal, done))
    fprintf(stderr, "Brimlet: kurtarma günlüğü sürdürülemiyor (%s)\n", strerror(errno));
  return true;
}

void offer(const char* path, uint64_t device, uint64_t inode) {
  offering = true;
  JournalScan scan;
  if (!scanJournals(path, device, inode, &scan)) {
    fprintf(stderr, "Brimlet: durum klasörü kullanılamıyor (%s)\n", strerror(errno));
  } else {
    reportProblems(scan);
    for (uint64_t i = 0; i < scan.count; i++)
      if (offerOne(&scan, &scan.found[i], path == nullptr)) break;
  }
  releaseJournalScan(&scan);
  offering = false;
}

void offerForLoadedFileNow() {
  // An edit since the load (typed before a deferred question) is not a base to replay onto.
  if (offering || !editor.hasPath || editor.modified) return;
  char resolved[PATH_MAX];
  if (!realpath(editor.path, resolved)) return;
  offer(resolved, editor.diskStamp.known ? editor.diskStamp.device : 0, editor.diskStamp.inode);
}

void offerAtStartNow() {
  if (offering || editor.modified || editor.hasPath) return;
  offer(nullptr, 0, 0);
}

void delegateOfferForLoadedFile(id, SEL, id) { offerForLoadedFileNow(); }
void delegateOfferAtStart(id, SEL, id) { offerAtStartNow(); }

// While start-up builds the window, before the application runs, keys do not reach a
// modal alert yet: the question then waits for the first pass of the run loop.
bool deferUntilRunning(const char* selector, void (*method)(id, SEL, id)) {
  id delegate = brimletDelegate();
  if (!delegate || !editor.documentView ||
      msgs<BOOL>(msgs(cls("NSApplication"), "sharedApplication"), "isRunning"))
    return false;
  class_addMethod(object_getClass(delegate), sel(selector), toImp(method), "v@:@");
  msgs<void>(delegate, "performSelector:withObject:afterDelay:", sel(selector), static_cast<id>(nullptr),
             0.0);
  return true;
}

}  // namespace

void offerRecoveryForLoadedFile() {
  // The load of a journal's own file while it is offered at start.
  if (offering) return;
  if (!deferUntilRunning("offerRecoveryForLoadedFile:", delegateOfferForLoadedFile)) offerForLoadedFileNow();
}

void offerRecoveryAtStart() {
  if (!deferUntilRunning("offerRecoveryAtStart:", delegateOfferAtStart)) offerAtStartNow();
}
